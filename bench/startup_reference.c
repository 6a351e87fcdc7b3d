/* Does nothing: its start is the dynamic loader's work for libc and SQLite. */
int main(void) { return 0; }
