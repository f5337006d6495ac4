// Start-up of a class library file run as a program: it does nothing and
// returns -1 (status 255 on the host). Linked into the class library only, as
// its ELF entry point; the interpreter it names is the host's dynamic loader.
#include <unistd.h>

extern "C" {

__attribute__((used, section(".interp"))) const char classlib_interpreter[] = AMIGA_HOST_INTERPRETER;

// Entered from the loader with no return address: it must not return.
__attribute__((force_align_arg_pointer, noreturn)) void classlib_start() { _exit(-1); }

}
