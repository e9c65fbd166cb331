// The sanitizer tree's leak check at exit, with many dynamic TLS blocks about: a module with
// thread-local storage is loaded with dlopen, and threads that each keep a heap block in it alone
// are still running when the program exits. Some of those blocks start 16 bytes into a page,
// where a runtime with its __tls_get_addr interceptor on misreads them and its tracer crashes.
//
//   dynamic_tls MODULE          exits 0: the check came through and found no leak
//   dynamic_tls MODULE --leak   also loses a block of 4711 bytes, which the check must report
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

constexpr int kThreads = 300;
std::atomic<int> holding = 0;
void* volatile lost = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto* hold = module ? reinterpret_cast<void (*)(void*)>(::dlsym(module, "hold")) : nullptr;
  if (hold == nullptr) {
    std::fprintf(stderr, "could not load %s\n", argv[1]);
    return 2;
  }
  for (int i = 0; i < kThreads; ++i) {
    std::thread([hold] {
      hold(std::malloc(40));
      ++holding;
      for (;;) ::pause();
    }).detach();
  }
  while (holding < kThreads) ::usleep(1000);
  if (argc > 2 && std::string_view(argv[2]) == "--leak") {
    lost = std::malloc(4711);
    lost = nullptr;
  }
  return 0;
}
