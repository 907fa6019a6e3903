#pragma once
// How the process's allocator treats freed memory.
namespace zv {

// Every check allocates and frees a few page-sized blocks (a search page is 300 KB to 1 MB) on
// dozens of threads at once. By default the C library hands such blocks back to the system on every
// free and takes them again, page fault by page fault, on the next allocation; this keeps freed
// blocks below 32 MiB for reuse instead. Call once, at start-up, before threads are started.
void keepFreedMemoryForReuse();

}  // namespace zv
