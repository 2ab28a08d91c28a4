/* A synthetic game that reads its data archive as the game does: it opens
   DATA.BIN on the disc, reads the first 16 bytes of entry 1 (at sector 2,
   after a one-sector directory and entry 0), prints them and exits. */

int sceIoWrite(int fd, const void* data, unsigned size);
int sceIoOpen(const char* path, int flags, int mode);
int sceIoRead(int fd, void* data, unsigned size);
int sceIoClose(int fd);
int sceIoLseek32(int fd, int offset, int whence);
int sceKernelStdout(void);
void sceKernelExitGame(void);

enum { read_only = 1, entry_bytes = 16, sector = 2048 };

static void say(int console, const char* text, const char* bytes, unsigned count) {
  char line[96];
  unsigned n = 0;
  while (text[n] != 0 && n < 64) {
    line[n] = text[n];
    ++n;
  }
  for (unsigned i = 0; i < count && n < 94; ++i) {
    const char c = bytes[i];
    line[n++] = c >= 32 && c < 127 ? c : '.';
  }
  line[n++] = '\n';
  sceIoWrite(console, line, n);
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  (void)argument_size;
  (void)argument;
  const int console = sceKernelStdout();
  char bytes[entry_bytes];
  const int file = sceIoOpen("disc0:/PSP_GAME/USRDIR/DATA.BIN", read_only, 0);
  if (file < 0) {
    say(console, "archive: cannot open DATA.BIN", bytes, 0);
  } else {
    sceIoLseek32(file, 2 * sector, 0);
    const int got = sceIoRead(file, bytes, entry_bytes);
    sceIoClose(file);
    say(console, "archive: entry 1 reads ", bytes, got > 0 ? (unsigned)got : 0);
  }
  sceKernelExitGame();
  for (;;) {
  }
}
