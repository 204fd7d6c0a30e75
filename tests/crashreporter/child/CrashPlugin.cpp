// A library that the crash tests' child loads with dlopen after enabling the
// crash reporter, and crashes in.
extern "C" __attribute__((noinline, visibility("default"))) int tlcrash_plugin_fault(volatile int* target, int value) {
    *target = value;
    return value + 1;
}
