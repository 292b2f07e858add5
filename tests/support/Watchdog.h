#pragma once
// A generous bound on how long a step of a test may take: not a speed
// target, only a stop for a step that runs away (a reader busy for minutes
// on a hostile input). When the time passes before the watchdog is
// destroyed, the test program reports the step and ends.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zemtest {

class Watchdog {
public:
    Watchdog(std::string step, std::chrono::seconds limit)
        : thread([this, step = std::move(step), limit] {
              std::unique_lock<std::mutex> held(lock);
              if (!woken.wait_for(held, limit, [this] { return done; })) {
                  std::fprintf(stderr, "Watchdog: '%s' still running after %lld s\n", step.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> held(lock);
            done = true;
        }
        woken.notify_one();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;  // last: starts once the rest is made
};

}  // namespace zemtest
