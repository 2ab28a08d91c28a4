/* A synthetic game that saves twice in one run as the game does: each save
   goes through the save-data dialog (InitStart, then GetStatus and Update
   once a frame until it has finished, ShutdownStart, GetStatus until it is
   gone) into the game's own save folder, with frames shown in between. After
   the second save it goes on showing frames, saying so every 15, until it
   is stopped from outside: it never exits, so nothing at the program's end
   can finish its work for it. */

int sceIoWrite(int fd, const void* data, unsigned size);
int sceKernelStdout(void);
int sceKernelDelayThread(unsigned microseconds);
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* address, int buffer_width, int pixel_format, int sync);
int sceUtilitySavedataInitStart(void* block);
int sceUtilitySavedataGetStatus(void);
int sceUtilitySavedataUpdate(int frames);
int sceUtilitySavedataShutdownStart(void);

enum { block_size = 1536, data_size = 96 };
enum { finished = 3 };

static int console;
static unsigned char block[block_size] __attribute__((aligned(16)));
static unsigned char data[data_size] __attribute__((aligned(16)));

static void say(const char* text, int value) {
  char line[96];
  unsigned n = 0;
  while (text[n] != 0 && n < 80) {
    line[n] = text[n];
    ++n;
  }
  char digits[12];
  unsigned d = 0;
  unsigned v = value < 0 ? (unsigned)-value : (unsigned)value;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) line[n++] = '-';
  while (d > 0) line[n++] = digits[--d];
  line[n++] = '\n';
  sceIoWrite(console, line, n);
}

static void put_text(unsigned offset, const char* text) {
  for (unsigned i = 0; text[i] != 0; ++i) block[offset + i] = (unsigned char)text[i];
}

static void put_word(unsigned offset, unsigned value) {
  for (unsigned i = 0; i < 4; ++i) block[offset + i] = (unsigned char)(value >> (8 * i));
}

static unsigned word_at(unsigned offset) {
  unsigned value = 0;
  for (unsigned i = 4; i-- > 0;) value = (value << 8) | block[offset + i];
  return value;
}

static void frame(void) {
  sceKernelDelayThread(16666);
  sceDisplaySetFrameBuf((void*)0x04000000, 512, 3, 1);
}

/* The save's data: byte i is seed + 7 i. */
static void save(int seed) {
  for (unsigned i = 0; i < block_size; ++i) block[i] = 0;
  for (unsigned i = 0; i < data_size; ++i) data[i] = (unsigned char)(seed + 7 * i);
  put_word(0, block_size);
  put_word(48, 3); /* SAVE, into the named folder */
  put_text(60, "TQRZ04172");
  /* No save name: the game's one folder, TQRZ04172. */
  put_text(100, "KORVELD.BIN");
  put_word(116, (unsigned)data);
  put_word(120, data_size);
  put_word(124, data_size);
  put_text(128, "Synthetic");
  put_text(256, "Synthetic save");
  put_text(384, "Saved by the synthetic game");
  say("save: init ", sceUtilitySavedataInitStart(block));
  int frames = 0;
  while (sceUtilitySavedataGetStatus() != finished && frames < 60) {
    sceUtilitySavedataUpdate(1);
    frame();
    ++frames;
  }
  say("save: shutdown ", sceUtilitySavedataShutdownStart());
  while (sceUtilitySavedataGetStatus() != 0 && frames < 120) {
    frame();
    ++frames;
  }
  say("save: result ", (int)word_at(28));
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  (void)argument_size;
  (void)argument;
  console = sceKernelStdout();
  sceDisplaySetMode(0, 480, 272);
  for (int i = 0; i < 10; ++i) frame();
  save(1);
  say("save: first done ", 0);
  for (int i = 0; i < 30; ++i) frame();
  save(2);
  say("save: second done ", 0);
  for (int shown = 1;; ++shown) {
    frame();
    if (shown % 15 == 0) say("game: frames after the saves ", shown);
  }
}
