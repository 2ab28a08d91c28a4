/* What the drawing synthetic games put at the start and end of a frame's
   display list: the 480 x 272 8888 frame buffer with its scissor, a clear
   with one through-mode sprite, sprites, and the list's end, after which the
   list runs. */
#ifndef SYNTHETIC_GE_FRAME_H
#define SYNTHETIC_GE_FRAME_H

/* Through mode, 8888 colours, 16-bit positions. */
#define THROUGH_8888_S16 (0x800000u | (7u << 2) | (2u << 7))

struct clear_vertex {
  unsigned color;
  short x, y, z, pad;
};

int sceGeListEnQueue(const void* list, const void* stall, int callback, void* argument);
int sceGeListSync(int list, int mode);

/* One sprite from two vertices of the current vertex type. */
static unsigned sprite(unsigned* list, const void* vertices) {
  const unsigned at = (unsigned)vertices;
  list[0] = 0x10000000u | ((at >> 8) & 0x0F0000u);
  list[1] = 0x01000000u | (at & 0xFFFFFFu);
  list[2] = 0x04000000u | (6u << 16) | 2u;
  return 3;
}

/* Two points of `vertices` span the clear; returns the words written. */
static unsigned begin_frame(unsigned* list, unsigned buffer, const struct clear_vertex* vertices) {
  unsigned n = 0;
  list[n++] = 0x9C000000u | (buffer & 0xFFFFFFu);
  list[n++] = 0x9D000000u | 512u;
  list[n++] = 0xD2000003u;                        /* 8888 */
  list[n++] = 0xD4000000u;                        /* scissor from (0, 0) */
  list[n++] = 0xD5000000u | (271u << 10) | 479u;  /* to (479, 271) */
  list[n++] = 0x12000000u | THROUGH_8888_S16;
  list[n++] = 0xD3000701u;                        /* clear colour, alpha and depth */
  n += sprite(list + n, vertices);
  list[n++] = 0xD3000000u;
  return n;
}

/* Ends the list at `n` words and runs it to its end. */
static void run_frame(unsigned* list, unsigned n) {
  list[n++] = 0x0F000000u; /* FINISH */
  list[n++] = 0x0C000000u; /* END */
  sceGeListSync(sceGeListEnQueue(list, 0, -1, 0), 0);
}

#endif
