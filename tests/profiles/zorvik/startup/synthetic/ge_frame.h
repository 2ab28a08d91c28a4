/* What the drawing synthetic games put at the start and end of a frame's
   display list: the 480 x 272 8888 frame buffer with its scissor, a clear
   with one through-mode sprite, and the list's end. */
#ifndef SYNTHETIC_GE_FRAME_H
#define SYNTHETIC_GE_FRAME_H

/* Through mode, 8888 colours, 16-bit positions. */
#define THROUGH_8888_S16 (0x800000u | (7u << 2) | (2u << 7))

struct clear_vertex {
  unsigned color;
  short x, y, z, pad;
};

/* Two points of `vertices` span the clear; returns the words written. */
static unsigned begin_frame(unsigned* list, unsigned buffer, const struct clear_vertex* vertices) {
  const unsigned clear = (unsigned)vertices;
  unsigned n = 0;
  list[n++] = 0x9C000000u | (buffer & 0xFFFFFFu);
  list[n++] = 0x9D000000u | 512u;
  list[n++] = 0xD2000003u;                        /* 8888 */
  list[n++] = 0xD4000000u;                        /* scissor from (0, 0) */
  list[n++] = 0xD5000000u | (271u << 10) | 479u;  /* to (479, 271) */
  list[n++] = 0x12000000u | THROUGH_8888_S16;
  list[n++] = 0xD3000701u;                        /* clear colour, alpha and depth */
  list[n++] = 0x10000000u | ((clear >> 8) & 0x0F0000u);
  list[n++] = 0x01000000u | (clear & 0xFFFFFFu);
  list[n++] = 0x04000000u | (6u << 16) | 2u;     /* one sprite */
  list[n++] = 0xD3000000u;
  return n;
}

static unsigned end_frame(unsigned* list) {
  list[0] = 0x0F000000u; /* FINISH */
  list[1] = 0x0C000000u; /* END */
  return 2;
}

#endif
