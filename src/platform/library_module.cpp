// The whole body of a library module: it holds nothing of its own. Linked
// against a set of libraries, opening it loads them, and their functions are
// then looked up through its handle (platform/program_module.h).
extern "C" __attribute__((visibility("default"))) const char velto_library_module[] = "velto";
