/* A synthetic game: boots through the loader thread, waits for the disc,
   takes blocks from a fixed pool, hands work to a second thread and waits
   for it on a semaphore and for its end; the worker reads a file from the
   disc, seeks in it, lists a disc folder and writes a file to the memory
   stick. Everything it does is printed through the console, one line per
   write; before the exit call it draws and shows one frame (or, asked to,
   waits for good or goes on drawing frames). Along the way it does what
   games get away with on the console: reads of nothing into no buffer, a
   thread start with a bad argument length, and a frame whose display list
   opens with a signal. */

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
int sceIoLseek32(int fd, int offset, int whence);
int sceIoDopen(const char* path);
int sceIoDclose(int fd);
int sceIoChangeAsyncPriority(int fd, int priority);
int sceKernelWaitThreadEnd(int thread, unsigned* timeout);
int sceKernelCreateCallback(const char* name, int (*handler)(int, int, void*), void* argument);
unsigned sceKernelMaxFreeMemSize(void);
int sceKernelSetCompiledSdkVersion(unsigned version);
/* The system software takes a fifth argument in t0, where this compiler's
   calling convention puts it on the stack: create_pool moves it there. */
int create_pool(const char* name, unsigned block_size, unsigned count);
__asm__(".set push\n"
        ".set noreorder\n"
        ".globl create_pool\n"
        "create_pool:\n"
        "    move    $t0, $a2\n"
        "    move    $a3, $a1\n"
        "    li      $a2, 0\n"
        "    j       sceKernelCreateFpl\n"
        "    li      $a1, 2\n"
        ".set pop\n");
int sceKernelAllocateFpl(int pool, void** block, unsigned* timeout);
int sceUmdCheckMedium(void);
int sceUmdWaitDriveStat(int state);
int sceUmdRegisterUMDCallBack(int callback);
int sceUmdUnRegisterUMDCallBack(int callback);
int sceGeListEnQueue(const void* list, const void* stall, int callback, void* argument);
int sceGeListSync(int list, int mode);
struct ge_callbacks {
  void (*signal)(int id, void* argument);
  void* signal_argument;
  void (*finish)(int id, void* argument);
  void* finish_argument;
};
int sceGeSetCallback(const struct ge_callbacks* callbacks);
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* address, int buffer_width, int pixel_format, int sync);
int sceKernelDelayThread(unsigned microseconds);

struct dirent {
  unsigned stat[22];
  char name[256];
  void* private_data;
  int reserved;
};
int sceIoDread(int fd, struct dirent* entry);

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

  file = sceIoOpen("disc0:/PSP_GAME/USRDIR/HELLO.TXT", read_only, 0);
  say("worker: async priority ", 0, 0, sceIoChangeAsyncPriority(file, 0x20), 1);
  say("worker: seek 7 back from the end to ", 0, 0, sceIoLseek32(file, -7, 2), 1);
  got = sceIoRead(file, text, 5);
  say("worker: there reads ", text, got > 0 ? (unsigned)got : 0, 0, 0);
  sceIoClose(file);

  static struct dirent entry;
  int folder = sceIoDopen("disc0:/PSP_GAME/USRDIR");
  while (sceIoDread(folder, &entry) > 0) {
    say(entry.stat[0] == 0x11FF ? "worker: listed folder " : "worker: listed file ", entry.name,
        length(entry.name), 0, 0);
  }
  say("worker: folder closed ", 0, 0, sceIoDclose(folder), 1);

  static const char note[] = "written by the synthetic game\n";
  file = sceIoOpen("ms0:/PSP/SAVEDATA/SYNTHETIC/NOTE.TXT", write_only | create | truncate, 0777);
  int wrote = file >= 0 ? sceIoWrite(file, note, sizeof note - 1) : file;
  if (file >= 0) sceIoClose(file);
  say("worker: wrote to the memory stick: ", 0, 0, wrote, 1);

  sceKernelSignalSema(done, 1);
  say("worker: signalled", 0, 0, 0, 0);
  sceKernelExitThread(5);
  return 0;
}

/* One frame: the whole screen cleared to a dark blue, then an orange
   rectangle from (120, 68) to (360, 204), drawn by the GE into VRAM at
   0x04000000 and shown. Colours are 8888, red in the low byte. */
struct vertex {
  unsigned color;
  short x, y, z, pad;
};
static struct vertex frame_vertices[4] __attribute__((aligned(16))) = {
    {0xFF402010u, 0, 0, 0, 0},
    {0xFF402010u, 480, 272, 0, 0},
    {0xFF1080F0u, 120, 68, 0, 0},
    {0xFF1080F0u, 360, 204, 0, 0},
};
static unsigned frame_list[32] __attribute__((aligned(16)));
static int ge_signals;
static int ge_finishes;

static void ge_signalled(int id, void* argument) {
  (void)argument;
  ge_signals += id;
}

static void ge_finished(int id, void* argument) {
  (void)argument;
  ge_finishes += id;
}

static void draw_frame(int report) {
  const unsigned through_8888_s16 = 0x800000u | (7u << 2) | (2u << 7);
  const unsigned vertices = (unsigned)frame_vertices;
  const unsigned rectangle = (unsigned)&frame_vertices[2];
  unsigned n = 0;
  frame_list[n++] = 0x0E000001u;                        /* SIGNAL 1 and its END: */
  frame_list[n++] = 0x0C000000u;                        /* the list goes on */
  frame_list[n++] = 0x9C000000u;                        /* frame buffer 0x04000000 */
  frame_list[n++] = 0x9D000000u | 512u;                 /* 512 pixels per row */
  frame_list[n++] = 0xD2000003u;                        /* 8888 */
  frame_list[n++] = 0xD4000000u;                        /* scissor from (0, 0) */
  frame_list[n++] = 0xD5000000u | (271u << 10) | 479u;  /* to (479, 271) */
  frame_list[n++] = 0x12000000u | through_8888_s16;
  frame_list[n++] = 0xD3000701u;                        /* clear colour, alpha and depth */
  frame_list[n++] = 0x10000000u | ((vertices >> 8) & 0x0F0000u);
  frame_list[n++] = 0x01000000u | (vertices & 0xFFFFFFu);
  frame_list[n++] = 0x04000000u | (6u << 16) | 2u;     /* one sprite */
  frame_list[n++] = 0xD3000000u;
  frame_list[n++] = 0x10000000u | ((rectangle >> 8) & 0x0F0000u);
  frame_list[n++] = 0x01000000u | (rectangle & 0xFFFFFFu);
  frame_list[n++] = 0x04000000u | (6u << 16) | 2u;
  frame_list[n++] = 0x0F000002u;                        /* FINISH 2 */
  frame_list[n++] = 0x0C000000u;                        /* END */
  static const struct ge_callbacks callbacks = {ge_signalled, 0, ge_finished, 0};
  /* One callback for every frame, as games set theirs once. */
  static int callback = -1;
  if (callback < 0) callback = sceGeSetCallback(&callbacks);
  sceDisplaySetMode(0, 480, 272);
  int list = sceGeListEnQueue(frame_list, 0, callback, 0);
  int done = sceGeListSync(list, 0) == 0;
  if (report) {
    say("game: frame list done ", 0, 0, done, 1);
    say("game: GE signal callback got ", 0, 0, ge_signals, 1);
    say("game: GE finish callback got ", 0, 0, ge_finishes, 1);
  }
  sceDisplaySetFrameBuf((void*)0x04000000, 512, 3, 1);
}

/* The hunter, as the developer tools expect it: its object, its current
   motion, and the game's set-motion and skill functions at their
   addresses. */
#define HUNTER 0x090AF180u
#define HUNTER_MOTION ((volatile unsigned short*)0x090AF4A4u)
#define POKED ((volatile unsigned*)0x090B0000u)

__attribute__((section(".hunter_set_motion"), noipa)) void set_motion(unsigned object, int motion, int a2, int a3) {
  (void)object;
  (void)a2;
  (void)a3;
  *HUNTER_MOTION = (unsigned short)motion;
}

__attribute__((section(".hunter_has_skill"), noipa)) int has_skill(unsigned object, int skill) {
  (void)object;
  (void)skill;
  return 0;
}

static void hunt(void) {
  *(volatile unsigned*)HUNTER = 0x089B6378u;
  *HUNTER_MOTION = 1000;
  set_motion(HUNTER, 5, 0, 0);
  say("game: motion now ", 0, 0, *HUNTER_MOTION, 1);
  say("game: has skill 2A ", 0, 0, has_skill(HUNTER, 0x2A), 1);
}

static int umd_changed(int count, int state, void* argument) {
  (void)count;
  (void)argument;
  say("game: disc changed ", 0, 0, state, 1);
  return 0;
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  console = sceKernelStdout();
  say("game: booted from ", argument, argument_size > 0 ? argument_size - 1 : 0, 0, 0);
  sceKernelSetCompiledSdkVersion(0x06060010);

  say("game: disc present ", 0, 0, sceUmdCheckMedium(), 1);
  int callback = sceKernelCreateCallback("umd", umd_changed, 0);
  say("game: disc callback registered ", 0, 0, sceUmdRegisterUMDCallBack(callback), 1);
  say("game: disc ready ", 0, 0, sceUmdWaitDriveStat(0x20), 1);

  unsigned before = sceKernelMaxFreeMemSize();
  say("game: free memory above 16 MiB ", 0, 0, before > 0x01000000u, 1);
  int pool = create_pool("pool", 0x10000, 4);
  say("game: the pool took ", 0, 0, (int)(before - sceKernelMaxFreeMemSize()), 1);
  void* first = 0;
  void* second = 0;
  sceKernelAllocateFpl(pool, &first, 0);
  sceKernelAllocateFpl(pool, &second, 0);
  say("game: pool blocks apart ", 0, 0, (int)((char*)second - (char*)first), 1);

  int file = sceIoOpen("disc0:/PSP_GAME/USRDIR/HELLO.TXT", read_only, 0);
  say("game: read of nothing into no buffer ", 0, 0, sceIoRead(file, 0, 0), 1);
  sceIoLseek32(file, 0, 2);
  say("game: read at the end into no buffer ", 0, 0, sceIoRead(file, 0, 16), 1);
  sceIoClose(file);

  done = sceKernelCreateSema("done", 0, 0, 1, 0);
  /* A lower priority than the loader thread: it runs once the loader waits. */
  int thread = sceKernelCreateThread("worker", worker, 0x30, 0x4000, 0, 0);
  say("game: bad argument length refused ", 0, 0,
      sceKernelStartThread(thread, 0xFFFFFFFFu, &done) == (int)0x800200D3u, 1);
  sceKernelStartThread(thread, 0, 0);
  say("game: waiting", 0, 0, 0, 0);
  int waited = sceKernelWaitSema(done, 1, 0);
  say("game: wait returned ", 0, 0, waited, 1);
  say("game: worker ended with ", 0, 0, sceKernelWaitThreadEnd(thread, 0), 1);
  say("game: disc callback removed ", 0, 0, sceUmdUnRegisterUMDCallBack(callback), 1);
  /* With HUNTER.TXT on the memory stick it plays a hunter for the
     developer tools; a probe may poke a word that it reads after its frame. */
  int hunter = sceIoOpen("ms0:/PSP/SAVEDATA/SYNTHETIC/HUNTER.TXT", read_only, 0);
  if (hunter >= 0) {
    sceIoClose(hunter);
    hunt();
  }
  draw_frame(1);
  if (hunter >= 0) say("game: poked word ", 0, 0, (int)*POKED, 1);
  /* With STUCK.TXT on the memory stick it waits on a semaphore that nothing
     will signal: every thread of the game waits, for good. */
  int stuck = sceIoOpen("ms0:/PSP/SAVEDATA/SYNTHETIC/STUCK.TXT", read_only, 0);
  if (stuck >= 0) {
    sceIoClose(stuck);
    int never = sceKernelCreateSema("never", 0, 0, 1, 0);
    say("game: waiting for good", 0, 0, 0, 0);
    sceKernelWaitSema(never, 1, 0);
    say("game: woken", 0, 0, 0, 0);
  }
  /* With LOOP.TXT on the memory stick it goes on drawing, a frame every
     16.7 ms, until it is stopped from outside. */
  int loop = sceIoOpen("ms0:/PSP/SAVEDATA/SYNTHETIC/LOOP.TXT", read_only, 0);
  if (loop >= 0) {
    sceIoClose(loop);
    say("game: looping", 0, 0, 0, 0);
    for (;;) {
      sceKernelDelayThread(16666);
      draw_frame(0);
    }
  }
  sceKernelExitGame();
  for (;;) {
  }
}
