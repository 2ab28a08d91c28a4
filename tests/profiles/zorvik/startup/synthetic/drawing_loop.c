/* A drawing loop: frame after frame the GE clears one of two frame buffers,
   draws a lit triangle through the transform and a rectangle that moves a
   pixel a frame, and the game shows it, as a game in play does. Every 100th frame it says so on the console;
   after the last one it exits. */

#include "ge_frame.h"

int sceIoWrite(int fd, const void* data, unsigned size);
int sceKernelStdout(void);
void sceKernelExitGame(void);
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* address, int buffer_width, int pixel_format, int sync);

enum { frames = 600, buffer_bytes = 512 * 272 * 4 };

static int console;

static void say_frame(int frame) {
  static const char text[] = "loop: frame ";
  char line[32];
  unsigned at = 0;
  for (unsigned i = 0; i + 1 < sizeof text; ++i) line[at++] = text[i];
  char digits[12];
  unsigned n = 0;
  do {
    digits[n++] = (char)('0' + frame % 10);
    frame /= 10;
  } while (frame != 0);
  while (n > 0) line[at++] = digits[--n];
  line[at++] = '\n';
  sceIoWrite(console, line, at);
}

static struct clear_vertex vertices[4] __attribute__((aligned(16)));

/* Float vertices with a normal and a colour, as IEEE single bits. */
enum { one = 0x3F800000u, half = 0x3F000000u, minus_half = 0xBF000000u };
struct lit_vertex {
  unsigned color;
  unsigned normal[3];
  unsigned position[3];
};
static const struct lit_vertex triangle[3] __attribute__((aligned(16))) = {
    {0xFF00FF00u, {0, 0, one}, {minus_half, minus_half, 0}},
    {0xFF00FF00u, {0, 0, one}, {half, minus_half, 0}},
    {0xFF00FF00u, {0, 0, one}, {0, half, 0}},
};
static unsigned list[128] __attribute__((aligned(16)));

/* Command parameters of floats are their top 24 bits. */
static unsigned float_command(unsigned command, unsigned bits) { return (command << 24) | (bits >> 8); }

static unsigned identity_4x3(unsigned* out, unsigned number, unsigned data) {
  unsigned n = 0;
  out[n++] = number << 24;
  for (unsigned row = 0; row < 4; ++row) {
    for (unsigned column = 0; column < 3; ++column) out[n++] = float_command(data, row == column ? one : 0);
  }
  return n;
}

/* Identity transforms, the usual viewport, one white directional light. */
static unsigned lit_triangle(unsigned* out) {
  const unsigned float_normal_position_8888 = (7u << 2) | (3u << 5) | (3u << 7);
  const unsigned at = (unsigned)triangle;
  unsigned n = 0;
  out[n++] = 0x12000000u | float_normal_position_8888;
  n += identity_4x3(out + n, 0x3A, 0x3B);
  n += identity_4x3(out + n, 0x3C, 0x3D);
  out[n++] = 0x3E000000u;
  for (unsigned i = 0; i < 16; ++i) out[n++] = float_command(0x3F, i % 5 == 0 ? one : 0);
  out[n++] = float_command(0x42, 0x43700000u);  /* x scale 240 */
  out[n++] = float_command(0x43, 0xC3080000u);  /* y scale -136 */
  out[n++] = float_command(0x44, 0x47000000u);  /* z scale 32768 */
  out[n++] = float_command(0x45, 0x45000000u);  /* centre 2048, 2048 */
  out[n++] = float_command(0x46, 0x45000000u);
  out[n++] = float_command(0x47, 0x47000000u);
  out[n++] = 0x4C000000u | (1808u * 16u);       /* screen offset */
  out[n++] = 0x4D000000u | (1912u * 16u);
  out[n++] = 0x17000001u;                       /* lighting */
  out[n++] = 0x18000001u;                       /* light 0: directional, */
  out[n++] = 0x5F000000u;                       /* ambient and diffuse */
  out[n++] = float_command(0x63, 0);
  out[n++] = float_command(0x64, 0);
  out[n++] = float_command(0x65, one);
  out[n++] = 0x8F202020u;                       /* its ambient and diffuse colours */
  out[n++] = 0x90FFFFFFu;
  out[n++] = 0x5C202020u;                       /* ambient light */
  out[n++] = 0x55FFFFFFu;                       /* material ambient and diffuse */
  out[n++] = 0x56FFFFFFu;
  out[n++] = 0x10000000u | ((at >> 8) & 0x0F0000u);
  out[n++] = 0x01000000u | (at & 0xFFFFFFu);
  out[n++] = 0x04000000u | (3u << 16) | 3u;     /* one triangle */
  out[n++] = 0x17000000u;
  return n;
}

static void draw(unsigned buffer, int frame) {
  const short left = (short)(frame % 240);
  vertices[0] = (struct clear_vertex){0xFF402010u, 0, 0, 0, 0};
  vertices[1] = (struct clear_vertex){0xFF402010u, 480, 272, 0, 0};
  vertices[2] = (struct clear_vertex){0xFF1080F0u, left, 68, 0, 0};
  vertices[3] = (struct clear_vertex){0xFF1080F0u, (short)(left + 240), 204, 0, 0};
  unsigned n = begin_frame(list, buffer, &vertices[0]);
  n += lit_triangle(list + n);
  list[n++] = 0x12000000u | THROUGH_8888_S16;
  n += sprite(list + n, &vertices[2]);
  run_frame(list, n);
}

__attribute__((section(".text.start"))) void _start(unsigned argument_size, const char* argument) {
  (void)argument_size;
  (void)argument;
  console = sceKernelStdout();
  sceDisplaySetMode(0, 480, 272);
  for (int frame = 1; frame <= frames; ++frame) {
    const unsigned buffer = 0x04000000u + (unsigned)(frame & 1) * buffer_bytes;
    draw(buffer, frame);
    sceDisplaySetFrameBuf((void*)buffer, 512, 3, 1);
    if (frame % 100 == 0) say_frame(frame);
  }
  sceKernelExitGame();
  for (;;) {
  }
}
