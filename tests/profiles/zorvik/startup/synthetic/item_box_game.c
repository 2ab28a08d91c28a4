/* A synthetic village with the item box screen open: the expected build's
   map check at its address, a hunter's save data with an item box and a
   pouch, pouch limits and item names where the game keeps them, and the
   game's button glyph texture drawn in a corner of every frame. It says on
   the console what the pouch holds whenever that changes, and draws frames
   until the window is closed. */

#include "ge_frame.h"

int sceIoWrite(int fd, const void* data, unsigned size);
int sceKernelStdout(void);
void sceKernelExitGame(void);
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* address, int buffer_width, int pixel_format, int sync);
int sceCtrlSetSamplingMode(int mode);
int sceCtrlReadBufferPositive(void* data, int count);

/* The map check's first word and the word 0x34 bytes in, which tell the
   expected build; never called here. */
__asm__(".section .has_map, \"ax\", @progbits\n"
        ".set push\n"
        ".set noreorder\n"
        "  addiu $sp, $sp, -16\n"
        "  .rept 12\n"
        "  nop\n"
        "  .endr\n"
        "  addiu $a1, $zero, 0x35F\n"
        "  addiu $sp, $sp, 16\n"
        "  jr $ra\n"
        "  move $v0, $zero\n"
        ".set pop\n"
        ".previous\n");

enum {
  frames = 100000,
  buffer_bytes = 512 * 272 * 4,
  save_pointer = 0x089C7508,
  save = 0x09400000,
  box = save + 0x3428,
  pouch = save + 0x6AEA6,
  item_data = 0x0899A228,
  names = 0x089D15AB,
  glyphs = 0x09800000,
};

static int console;

static void store8(unsigned address, unsigned char v) { *(volatile unsigned char*)address = v; }
static void store16(unsigned address, unsigned short v) { *(volatile unsigned short*)address = v; }
static void store32(unsigned address, unsigned v) { *(volatile unsigned*)address = v; }
static unsigned short load16(unsigned address) { return *(volatile unsigned short*)address; }

static unsigned put_number(char* line, unsigned at, unsigned n) {
  char digits[12];
  unsigned k = 0;
  do {
    digits[k++] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) line[at++] = digits[--k];
  return at;
}

/* "pouch: 1x3 2x5" for the slots that hold something. */
static void say_pouch(void) {
  char line[256];
  static const char text[] = "pouch:";
  unsigned at = 0;
  for (unsigned i = 0; i + 1 < sizeof text; ++i) line[at++] = text[i];
  for (unsigned slot = 0; slot < 24; ++slot) {
    const unsigned item = load16(pouch + 4 * slot);
    const unsigned count = load16(pouch + 4 * slot + 2);
    if (item == 0) continue;
    line[at++] = ' ';
    at = put_number(line, at, item);
    line[at++] = 'x';
    at = put_number(line, at, count);
  }
  line[at++] = '\n';
  sceIoWrite(console, line, at);
}

static void put_item(unsigned table, unsigned slot, unsigned short item, unsigned short count) {
  store16(table + 4 * slot, item);
  store16(table + 4 * slot + 2, count);
}

static void lay_out_village(void) {
  for (unsigned i = 0; i < 1000; ++i) put_item(box, i, 0, 0);
  for (unsigned i = 0; i < 24; ++i) put_item(pouch, i, 0, 0);
  put_item(pouch, 0, 1, 3);
  put_item(pouch, 1, 2, 5);
  put_item(box, 0, 1, 20);
  put_item(box, 1, 3, 10);
  for (unsigned item = 1; item <= 3; ++item) store8(item_data + item * 24 + 0x13, 10);
  static const char text[] = "\xFF  \xFF\0Potion\0Herb\0Whetstone\0";
  for (unsigned i = 0; i < sizeof text; ++i) store8(names + i, (unsigned char)text[i]);
  store32(save_pointer, save);
  /* The item box screen, open. */
  store32(0x09B0AC38, 24);
  store32(0x09B0AC40, 1);
  store32(0x09995250, 1);
  store32(0x09B154F8, 0);
}

/* Rows 4 and 7 of the game's 256 x 256 button glyph texture by brightness:
   '.' see-through, 'x' dark, 'o' middle, '#' bright; the rest is dark. */
static const char row4[] =
    ".xoo##ooo##xxx...xo#oxxxxxo#xx...xoxxxx#xxxxxx...xoo#######oxx...#oooooxxooooooooox..#ooooo"
    "xxxxxoooooox.";
static const char row7[] =
    "xx#oxxxxxxxo#xx.xxxxxo###oxxxxx.xxxxx#oxo#xxxxx.xxx#oxxxxxo#xxx..ooooooxxooooooooox..oooooo"
    "xxxxxoooooox.";

static unsigned glyph_pixel(char c) {
  return c == '.' ? 0 : c == 'o' ? 0xFF909090u : c == '#' ? 0xFFF0F0F0u : 0xFF202020u;
}

static void lay_out_glyphs(void) {
  for (unsigned i = 0; i < 256 * 256; ++i) store32(glyphs + 4 * i, 0xFF202020u);
  for (unsigned i = 0; i + 1 < sizeof row4; ++i) {
    store32(glyphs + 4 * (4 * 256 + i), glyph_pixel(row4[i]));
    store32(glyphs + 4 * (7 * 256 + i), glyph_pixel(row7[i]));
  }
}

struct textured_vertex {
  short u, v;
  unsigned color;
  short x, y, z, pad;
};
static struct clear_vertex clear_vertices[2] __attribute__((aligned(16)));
static struct textured_vertex glyph_vertices[2] __attribute__((aligned(16)));
static unsigned list[64] __attribute__((aligned(16)));
static unsigned pad[4];

static void draw(unsigned buffer) {
  clear_vertices[0] = (struct clear_vertex){0xFF3CA028u, 0, 0, 0, 0};
  clear_vertices[1] = (struct clear_vertex){0xFF3CA028u, 480, 272, 0, 0};
  /* The glyph strip in the top right corner, as the game's HUD would. */
  glyph_vertices[0] = (struct textured_vertex){0, 0, 0xFFFFFFFFu, 360, 8, 0, 0};
  glyph_vertices[1] = (struct textured_vertex){112, 16, 0xFFFFFFFFu, 472, 24, 0, 0};
  unsigned n = begin_frame(list, buffer, clear_vertices);
  list[n++] = 0x12000000u | THROUGH_8888_S16 | 2u; /* with 16-bit texture coordinates */
  list[n++] = 0x1E000001u;                        /* texturing on */
  list[n++] = 0xA0000000u | (glyphs & 0xFFFFFFu);
  list[n++] = 0xA8000000u | ((glyphs >> 8) & 0xFF0000u) | 256u;
  list[n++] = 0xB8000808u;                        /* 256 x 256 */
  list[n++] = 0xC3000003u;                        /* 8888 */
  list[n++] = 0xC2000000u;                        /* not swizzled */
  list[n++] = 0xC6000000u;                        /* nearest */
  list[n++] = 0xC9000103u;                        /* replace, with alpha */
  list[n++] = 0xCB000000u;                        /* texture flush */
  n += sprite(list + n, glyph_vertices);
  list[n++] = 0x1E000000u;
  run_frame(list, n);
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  (void)argument_size;
  (void)argument;
  console = sceKernelStdout();
  lay_out_village();
  lay_out_glyphs();
  say_pouch();
  unsigned short last[48];
  for (unsigned i = 0; i < 48; ++i) last[i] = load16(pouch + 2 * i);
  sceDisplaySetMode(0, 480, 272);
  sceCtrlSetSamplingMode(1);
  for (int frame = 1; frame <= frames; ++frame) {
    const unsigned buffer = 0x04000000u + (unsigned)(frame & 1) * buffer_bytes;
    draw(buffer);
    sceDisplaySetFrameBuf((void*)buffer, 512, 3, 1);
    int changed = 0;
    for (unsigned i = 0; i < 48; ++i) {
      const unsigned short now = load16(pouch + 2 * i);
      changed |= now != last[i];
      last[i] = now;
    }
    if (changed) say_pouch();
    /* The game reads its pad once a frame, which waits for the next VBlank. */
    sceCtrlReadBufferPositive(pad, 1);
  }
  sceKernelExitGame();
  for (;;) {
  }
}
