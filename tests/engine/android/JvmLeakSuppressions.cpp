// The JVM lives until the process exits and is never destroyed (a JVM cannot be restarted),
// so LeakSanitizer would report the JVM's own allocations (its heap, JIT code, the zlib state
// of the class path's jars) at exit. Compiled only into the programs that start a JVM.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\n"
           "leak:libjava.so\n"
           "leak:libzip.so\n"
           "leak:libjli.so\n"
           "leak:libz.so\n"
           "leak:JNI_CreateJavaVM\n";
}
