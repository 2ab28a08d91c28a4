/* A synthetic game: boots through the loader thread, hands work to a second
   thread and waits for it on a semaphore; the worker reads a file from the
   disc and writes one to the memory stick. Everything it does is printed
   through the console, one line per write, and it ends with the exit call. */

int sceIoWrite(int fd, const void* data, unsigned size);
int sceIoOpen(const char* path, int flags, int mode);
int sceIoRead(int fd, void* data, unsigned size);
int sceIoClose(int fd);
int sceKernelStdout(void);
int sceKernelCreateSema(const char* name, unsigned attributes, int initial, int maximum, void* options);
int sceKernelWaitSema(int sema, int count, unsigned* timeout);
int sceKernelSignalSema(int sema, int count);
int sceKernelCreateThread(const char* name, int (*entry)(unsigned, void*), int priority, int stack_size,
                          unsigned attributes, void* options);
int sceKernelStartThread(int thread, unsigned argument_size, void* argument);
int sceKernelExitThread(int status);
void sceKernelExitGame(void);

enum { read_only = 0x1, write_only = 0x2, create = 0x200, truncate = 0x400 };

static int console;
static int done;

static unsigned length(const char* text) {
  unsigned n = 0;
  while (text[n] != 0) ++n;
  return n;
}

static void append(char* line, unsigned* at, const char* text, unsigned n) {
  for (unsigned i = 0; i < n && *at < 127; ++i) line[(*at)++] = text[i];
}

static void append_number(char* line, unsigned* at, int value) {
  char digits[12];
  unsigned n = 0;
  if (value < 0) {
    append(line, at, "-", 1);
    value = -value;
  }
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) append(line, at, &digits[--n], 1);
}

/* One console line: the text, an optional piece and number, a line end. */
static void say(const char* text, const char* piece, unsigned piece_length, int number, int with_number) {
  char line[128];
  unsigned at = 0;
  append(line, &at, text, length(text));
  if (piece != 0) append(line, &at, piece, piece_length);
  if (with_number) append_number(line, &at, number);
  append(line, &at, "\n", 1);
  sceIoWrite(console, line, at);
}

static int worker(unsigned argument_size, void* argument) {
  (void)argument_size;
  (void)argument;
  say("worker: started", 0, 0, 0, 0);

  char text[64];
  int file = sceIoOpen("disc0:/PSP_GAME/USRDIR/HELLO.TXT", read_only, 0);
  int got = file >= 0 ? sceIoRead(file, text, sizeof text) : file;
  if (file >= 0) sceIoClose(file);
  if (got > 0 && text[got - 1] == '\n') --got;
  say("worker: disc says ", text, got > 0 ? (unsigned)got : 0, 0, 0);

  static const char note[] = "written by the synthetic game\n";
  file = sceIoOpen("ms0:/PSP/SAVEDATA/SYNTHETIC/NOTE.TXT", write_only | create | truncate, 0777);
  int wrote = file >= 0 ? sceIoWrite(file, note, sizeof note - 1) : file;
  if (file >= 0) sceIoClose(file);
  say("worker: wrote to the memory stick: ", 0, 0, wrote, 1);

  sceKernelSignalSema(done, 1);
  say("worker: signalled", 0, 0, 0, 0);
  sceKernelExitThread(0);
  return 0;
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  console = sceKernelStdout();
  say("game: booted from ", argument, argument_size > 0 ? argument_size - 1 : 0, 0, 0);
  done = sceKernelCreateSema("done", 0, 0, 1, 0);
  /* A lower priority than the loader thread: it runs once the loader waits. */
  int thread = sceKernelCreateThread("worker", worker, 0x30, 0x4000, 0, 0);
  sceKernelStartThread(thread, 0, 0);
  say("game: waiting", 0, 0, 0, 0);
  int waited = sceKernelWaitSema(done, 1, 0);
  say("game: wait returned ", 0, 0, waited, 1);
  sceKernelExitGame();
  for (;;) {
  }
}
