/* Ad hoc play as the game starts it: the ad hoc control library is started,
   and then, frame after frame, the network dialog is asked to join the first
   hall until a join succeeds (the player sets up a session in the menu
   meanwhile). It draws a plain frame every frame until it is killed. */

int sceIoWrite(int fd, const void* data, unsigned size);
int sceKernelStdout(void);
int sceGeListEnQueue(const void* list, const void* stall, int callback, void* argument);
int sceGeListSync(int list, int mode);
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* address, int buffer_width, int pixel_format, int sync);
int sceNetInit(int pool, int calloutprio, int calloutstack, int netintrprio, int netintrstack);
int sceNetAdhocInit(void);
int sceNetAdhocctlInit(int stack, int priority, void* product);
int sceUtilityNetconfInitStart(void* params);
int sceUtilityNetconfGetStatus(void);
int sceUtilityNetconfShutdownStart(void);

enum { buffer_bytes = 512 * 272 * 4, retry_frames = 30 };

static int console;

static void say(const char* text) {
  unsigned n = 0;
  while (text[n] != 0) ++n;
  sceIoWrite(console, text, n);
}

struct product {
  int type;
  char code[10];
};
static struct product product = {0, "TQRZ04172"};

struct adhoc_params {
  char group[8];
  unsigned timeout;
};
static struct adhoc_params hall = {{'V', 'X', 'R', 'A', 'Q', '0', '0', '0'}, 10};

/* The dialog's parameter block: its size, the result at 28, the action at
   48 (2: join a group) and the group at 52. */
static unsigned netconf[17] __attribute__((aligned(16)));

struct vertex {
  unsigned color;
  short x, y, z, pad;
};
static struct vertex vertices[2] __attribute__((aligned(16)));
static unsigned list[32] __attribute__((aligned(16)));

static void draw(unsigned buffer) {
  const unsigned through_8888_s16 = 0x800000u | (7u << 2) | (2u << 7);
  vertices[0] = (struct vertex){0xFF402010u, 0, 0, 0, 0};
  vertices[1] = (struct vertex){0xFF402010u, 480, 272, 0, 0};
  const unsigned clear = (unsigned)&vertices[0];
  unsigned n = 0;
  list[n++] = 0x9C000000u | (buffer & 0xFFFFFFu);
  list[n++] = 0x9D000000u | 512u;
  list[n++] = 0xD2000003u;
  list[n++] = 0xD4000000u;
  list[n++] = 0xD5000000u | (271u << 10) | 479u;
  list[n++] = 0x12000000u | through_8888_s16;
  list[n++] = 0xD3000701u;
  list[n++] = 0x10000000u | ((clear >> 8) & 0x0F0000u);
  list[n++] = 0x01000000u | (clear & 0xFFFFFFu);
  list[n++] = 0x04000000u | (6u << 16) | 2u;
  list[n++] = 0xD3000000u;
  list[n++] = 0x0F000000u;
  list[n++] = 0x0C000000u;
  int id = sceGeListEnQueue(list, 0, -1, 0);
  sceGeListSync(id, 0);
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  (void)argument_size;
  (void)argument;
  console = sceKernelStdout();
  sceDisplaySetMode(0, 480, 272);
  sceNetInit(0x20000, 0x20, 0x1000, 0x20, 0x1000);
  sceNetAdhocInit();
  sceNetAdhocctlInit(0x2000, 0x30, &product);
  say("adhoc game: started\n");
  int dialog = 0; /* 0 idle, 1 running, 2 shutting down */
  int joined = 0;
  unsigned result = 1;
  unsigned next_try = 1;
  for (unsigned frame = 1;; ++frame) {
    if (!joined) {
      if (dialog == 0 && frame >= next_try) {
        netconf[0] = sizeof netconf;
        netconf[7] = 1;
        netconf[12] = 2;
        netconf[13] = (unsigned)&hall;
        if (sceUtilityNetconfInitStart(netconf) == 0) dialog = 1;
      } else if (dialog == 1) {
        if (sceUtilityNetconfGetStatus() == 3) {
          result = netconf[7];
          sceUtilityNetconfShutdownStart();
          dialog = 2;
        }
      } else if (dialog == 2) {
        if (sceUtilityNetconfGetStatus() == 0) {
          dialog = 0;
          if (result == 0) {
            joined = 1;
            say("adhoc game: joined the hall\n");
          } else {
            next_try = frame + retry_frames;
          }
        }
      }
    }
    const unsigned buffer = 0x04000000u + (frame & 1) * buffer_bytes;
    draw(buffer);
    sceDisplaySetFrameBuf((void*)buffer, 512, 3, 1);
  }
}
