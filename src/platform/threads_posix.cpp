/*
 * Names the calling thread and reads a given thread's processor time from its own clock, through
 * pthreads.
 */
#include <pthread.h>
#include <time.h>

#include "platform/threads.h"

namespace zv {

void nameThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

std::chrono::nanoseconds threadCpuTime(std::thread& thread) {
  clockid_t clock;
  timespec spent{};
  // The clock is read only once its id was obtained.
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &spent) != 0) {
    return {};
  }
  return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

}  // namespace zv
