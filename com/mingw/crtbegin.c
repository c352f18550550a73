/* The DLL's own crtbegin.o for mingw-w64's 32-bit target, found by the
 * compiler driver before the toolchain's (-B): the link is otherwise the
 * usual one, and the toolchain's crtend.o still ends the unwind tables.
 *
 * On that target C++ exceptions unwind by DWARF-2 tables, which must be
 * registered with an unwinder. The toolchain's crtbegin.o does so in a
 * constructor, at load, under the loader lock: it looks for
 * libgcc_s_dw2-1.dll in the process, and when another module has loaded it,
 * loads it once more and registers the tables there, so that the DLL's own
 * statically linked unwinder finds none of its frames and every exception
 * ends in std::terminate. Here the tables go to the DLL's own unwinder, and
 * only when the module asks for it (RegisterUnwindTables, before its first
 * exception and outside the loader lock): nothing is looked up or loaded,
 * and nothing of the run-time's thread support is touched at load.
 *
 * Built without unwind tables of its own, so that the label below is the
 * first byte of the module's table. */
#include <stddef.h>

/* libgcc's registry: the object is the unwinder's record of one table, six
 * words on this target; its content is the unwinder's. */
void __register_frame_info(const void* begin, void* object);

static const char eh_frame_begin[] __attribute__((used, section(".eh_frame"), aligned(4))) = {};
static void* unwind_object[8];
static int registered;

/* Called by the toolchain's crtend.o from a constructor at load: the
 * registration waits for the module's first entry point instead. */
void __gcc_register_frame(void) {}

/* Called once, under the module's start-up lock. The tables stay registered
 * until the module's image goes: the registry lives in that image. */
void RegisterUnwindTables(void) {
  if (registered) return;
  __register_frame_info(eh_frame_begin, unwind_object);
  registered = 1;
}
