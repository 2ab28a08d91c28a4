/* A synthetic game that plays a sound effect as the game does: one SAS
   voice loops a VAG square wave, every grain the synthesiser renders goes
   out through a reserved audio channel with sceAudioOutputPanned. The voice
   plays 20 grains, is paused for 20 (silence), resumes for 20, and the game
   then outputs silence until the sound has played and exits. Results are
   printed through the console. */

int sceIoWrite(int fd, const void* data, unsigned size);
int sceKernelStdout(void);
void sceKernelExitGame(void);
int sceAudioChReserve(int channel, int samples, int format);
int sceAudioOutputPanned(int channel, int left, int right, void* buffer);
int sceAudioOutputPannedBlocking(int channel, int left, int right, void* buffer);
int __sceSasInit(void* core, int grain, int voices, int output_mode);
int __sceSasSetKeyOn(void* core, int voice);
int __sceSasSetPause(void* core, unsigned voice_bits, int pause);
int __sceSasGetPauseFlag(void* core);
int __sceSasGetEndFlag(void* core);
int __sceSasCore(void* core, void* out);
/* The loop flag is the fifth argument, in t0: always 1 here. */
int set_looping_voice(void* core, int voice, const void* data, unsigned size);
__asm__(".set push\n"
        ".set noreorder\n"
        ".globl set_looping_voice\n"
        "set_looping_voice:\n"
        "    j       __sceSasSetVoice\n"
        "    li      $t0, 1\n"
        ".set pop\n");

enum { grain = 256, run = 20 };

static int console;
static unsigned char core[0x10000] __attribute__((aligned(64)));
static short mix[2 * grain] __attribute__((aligned(64)));
static short quiet[2 * grain] __attribute__((aligned(64)));

/* Two PS-ADPCM blocks, filter 0 and shift 0: 14 samples of 0x4000, 14 of
   -0x4000 in each; the first starts the loop, the second ends it and
   repeats. */
static unsigned char square[32] __attribute__((aligned(16))) = {
    0x00, 0x04, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
    0x00, 0x03, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
};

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

static void play(int channel, int grains) {
  for (int i = 0; i < grains; ++i) {
    __sceSasCore(core, mix);
    sceAudioOutputPanned(channel, 0x8000, 0x8000, mix);
  }
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  (void)argument_size;
  (void)argument;
  console = sceKernelStdout();
  int channel = sceAudioChReserve(-1, grain, 0);
  say("sound: channel ", channel);
  say("sound: init ", __sceSasInit(core, grain, 32, 0));
  set_looping_voice(core, 0, square, sizeof square);
  __sceSasSetKeyOn(core, 0);
  play(channel, run);
  say("sound: pause ", __sceSasSetPause(core, 1, 1));
  say("sound: paused voices ", __sceSasGetPauseFlag(core));
  play(channel, run);
  say("sound: resume ", __sceSasSetPause(core, 1, 0));
  say("sound: paused voices ", __sceSasGetPauseFlag(core));
  play(channel, run);
  say("sound: voice 0 playing ", (__sceSasGetEndFlag(core) & 1) == 0);
  /* Half a second of silence: everything before it reaches the device. */
  for (int i = 0; i < 90; ++i) sceAudioOutputPannedBlocking(channel, 0x8000, 0x8000, quiet);
  say("sound: done ", 0);
  sceKernelExitGame();
  for (;;) {
  }
}
