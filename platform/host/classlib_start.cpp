// Start-up of a class library file run as a program: it does nothing and
// returns -1 (status 255 on the host). Linked into the class library only, as
// its ELF entry point; the interpreter it names is the dynamic loader of the
// programs the compiler builds.
#include <unistd.h>

extern "C" {

__attribute__((used, section(".interp"))) const char classlib_interpreter[] = AMIGA_HOST_INTERPRETER;

// Entered from the loader with no return address: it must not return. On x86
// the stack is not aligned for a call there, so the function aligns it.
#if defined(__i386__) || defined(__x86_64__)
#define CLASSLIB_ENTRY __attribute__((force_align_arg_pointer, noreturn))
#else
#define CLASSLIB_ENTRY __attribute__((noreturn))
#endif
CLASSLIB_ENTRY void classlib_start() { _exit(-1); }

}
