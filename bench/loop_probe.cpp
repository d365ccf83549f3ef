// The machine's own share of an event-loop gap: a process that does nothing but wake every 10 ms
// and note the largest gap between its wake-ups, until it is told to stop (SIGINT or SIGTERM);
// then it prints that gap in milliseconds. Run beside an import, it tells how much of the
// import's largest event-loop gap the machine alone would have caused.

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
  stopRequested = 1;
}

long long nowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

}  // namespace

int main() {
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  long long last = nowMicroseconds();
  long long largest = 0;
  const timespec tick{0, 10'000'000};
  while (!stopRequested) {
    nanosleep(&tick, nullptr);
    const long long now = nowMicroseconds();
    if (now - last > largest) {
      largest = now - last;
    }
    last = now;
  }
  std::printf("%lld\n", largest / 1000);
  return 0;
}
