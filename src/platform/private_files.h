#pragma once
// The data folder and the journal's files hold the user's lists and ranks: other users of the machine
// may not read them, whatever the umask. On Windows the user's profile folders keep them private already.
#include <string>

namespace zv {

// Makes `folder` (UTF-8) with its missing parents, each made for this user only (0700); a folder that
// exists is left as it is. False when `folder` is not a folder afterwards.
bool makePrivateFolder(const std::string& folder);

// Makes the file `fileName` (UTF-8) when missing, empty and readable and writable by this user only
// (0600); one that exists keeps what its owner may do and loses what anyone else may. False when that
// fails. On Windows nothing is done.
bool makePrivateFile(const std::string& fileName);

}  // namespace zv
