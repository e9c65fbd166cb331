// A module with thread-local storage, loaded with dlopen as the libraries skiv loads on first use
// are: each thread that touches it gets a dynamic TLS block, which glibc takes from malloc.
thread_local void* held = nullptr;

extern "C" __attribute__((visibility("default"))) void hold(void* block) { held = block; }
