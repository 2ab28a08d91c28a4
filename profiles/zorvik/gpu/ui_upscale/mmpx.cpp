/*
 * Doubles an image by giving each source pixel E four output corners that start as E and change
 * only where the surrounding pixels form an edge. Each source pixel is decided on its own, from
 * source reads alone, through a reader that clamps coordinates at the borders. The rule groups run
 * in a fixed order: later ones may overwrite corners set earlier, and the 2:1 slope rules copy
 * corners the 1:1 rules have just filled. Brightness only settles which colour wins; it is never
 * written out.
 */
#include "profiles/zorvik/gpu/ui_upscale/mmpx.h"

#include <algorithm>

namespace zorvik::gpu::ui {
namespace {

using u32 = std::uint32_t;

// More transparent counts as brighter, so a shape keeps its opaque outline.
u32 luma(u32 c) {
    const u32 alpha = c >> 24;
    // The + 1 keeps alpha significant for black: opaque black gives 1 x 1 = 1, fully transparent
    // black 1 x 256 = 256, and opaque white 766 x 1 = 766.
    return ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) + 1) * (256 - alpha);
}

bool all_eq2(u32 b, u32 a0, u32 a1) { return b == a0 && b == a1; }
bool all_eq3(u32 b, u32 a0, u32 a1, u32 a2) { return b == a0 && b == a1 && b == a2; }
bool all_eq4(u32 b, u32 a0, u32 a1, u32 a2, u32 a3) { return b == a0 && b == a1 && b == a2 && b == a3; }
bool any_eq3(u32 b, u32 a0, u32 a1, u32 a2) { return b == a0 || b == a1 || b == a2; }
bool none_eq2(u32 b, u32 a0, u32 a1) { return b != a0 && b != a1; }
bool none_eq4(u32 b, u32 a0, u32 a1, u32 a2, u32 a3) { return b != a0 && b != a1 && b != a2 && b != a3; }

// Reads past an edge repeat the edge pixel.
class Source {
public:
    // Needs at least one pixel each way: with a side of 0 the last index would be -1 and the clamp
    // bounds would cross.
    Source(const u32* pixels, unsigned width, unsigned height)
        : pixels_(pixels), last_x_(static_cast<int>(width) - 1), last_y_(static_cast<int>(height) - 1),
          width_(width) {}
    u32 operator()(int x, int y) const {
        x = std::clamp(x, 0, last_x_);
        y = std::clamp(y, 0, last_y_);
        return pixels_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)];
    }

private:
    const u32* pixels_;
    int last_x_, last_y_;
    std::size_t width_;
};

}  // namespace

// `pixels` must not point into `out`, which is resized and zeroed before the first source pixel is
// read.
void mmpx_2x(const u32* pixels, unsigned width, unsigned height, std::vector<u32>& out) {
    out.assign(std::size_t{width} * height * 4, 0);
    if (width == 0 || height == 0) {
        return;
    }
    const Source src(pixels, width, height);
    const std::size_t out_width = std::size_t{width} * 2;
    for (int y = 0; y < static_cast<int>(height); ++y) {
        for (int x = 0; x < static_cast<int>(width); ++x) {
            // A B C
            // D E F    P two above, Q two left, R two right, S two below.
            // G H I
            const u32 A = src(x - 1, y - 1), B = src(x, y - 1), C = src(x + 1, y - 1);
            const u32 D = src(x - 1, y), E = src(x, y), F = src(x + 1, y);
            const u32 G = src(x - 1, y + 1), H = src(x, y + 1), I = src(x + 1, y + 1);
            // Outputs: J top left, K top right, L bottom left, M bottom right.
            u32 J = E, K = E, L = E, M = E;

            // The XORs are all zero only when the eight neighbours equal E. No rule below can fire
            // then, so skipping them saves the outer reads and changes nothing.
            if (((A ^ E) | (B ^ E) | (C ^ E) | (D ^ E) | (F ^ E) | (G ^ E) | (H ^ E) | (I ^ E)) != 0) {
                const u32 P = src(x, y - 2), S = src(x, y + 2);
                const u32 Q = src(x - 2, y), R = src(x + 2, y);
                // Compared only to decide which side of an edge gives way: in the 1:1 rules a
                // brighter neighbour may take a corner only if E also continues into that corner's
                // diagonal pixel.
                const u32 Bl = luma(B), Dl = luma(D), El = luma(E), Fl = luma(F), Hl = luma(H);

                // 1:1 slopes.
                if ((D == B && D != H && D != F) && (El >= Dl || E == A) && any_eq3(E, A, C, G) &&
                    (El < Dl || A != D || E != P || E != Q)) {
                    // With B and D opaque black and the rest opaque white, D == B, 766 >= 1, E ==
                    // A and A != D all hold, so the top left corner turns black and the diagonal
                    // line closes.
                    J = D;
                }
                if ((B == F && B != D && B != H) && (El >= Bl || E == C) && any_eq3(E, A, C, I) &&
                    (El < Bl || C != B || E != P || E != R)) {
                    K = B;
                }
                if ((H == D && H != F && H != B) && (El >= Hl || E == G) && any_eq3(E, A, G, I) &&
                    (El < Hl || G != H || E != S || E != Q)) {
                    L = H;
                }
                if ((F == H && F != B && F != D) && (El >= Fl || E == I) && any_eq3(E, C, G, I) &&
                    (El < Fl || I != H || E != R || E != S)) {
                    M = F;
                }

                // Intersections, with the pixel three away.
                if ((E != F && all_eq4(E, C, I, D, Q) && all_eq2(F, B, H)) && F != src(x + 3, y)) K = M = F;
                // D returning at x - 3 blocks the change, so a colour that repeats every second
                // pixel is not taken for a lone crossing.
                if ((E != D && all_eq4(E, A, G, F, R) && all_eq2(D, B, H)) && D != src(x - 3, y)) J = L = D;
                if ((E != H && all_eq4(E, G, I, B, P) && all_eq2(H, D, F)) && H != src(x, y + 3)) L = M = H;
                if ((E != B && all_eq4(E, A, C, H, S) && all_eq2(B, D, F)) && B != src(x, y - 3)) J = K = B;
                // Tips of one-pixel triangles.
                if (Bl < El && all_eq4(E, G, H, I, S) && none_eq4(E, A, D, C, F)) J = K = B;
                if (Hl < El && all_eq4(E, A, B, C, P) && none_eq4(E, D, G, I, F)) L = M = H;
                if (Fl < El && all_eq4(E, A, D, G, Q) && none_eq4(E, B, C, I, H)) K = M = F;
                if (Dl < El && all_eq4(E, C, F, I, R) && none_eq4(E, B, A, G, H)) J = L = D;

                // 2:1 slopes, shallow.
                if (H != B) {
                    // H must stand apart from E and from the row above before its edge counts as a
                    // slope. When G, H, F and R share a colour, the 1:1 rule may already have put
                    // it in M, and L = M stretches that step to two output pixels.
                    if (H != A && H != E && H != C) {
                        if (all_eq3(H, G, F, R) && none_eq2(H, D, src(x + 2, y - 1))) L = M;
                        if (all_eq3(H, I, D, Q) && none_eq2(H, F, src(x - 2, y - 1))) M = L;
                    }
                    if (B != I && B != G && B != E) {
                        if (all_eq3(B, A, F, R) && none_eq2(B, D, src(x + 2, y + 1))) J = K;
                        if (all_eq3(B, C, D, Q) && none_eq2(B, F, src(x - 2, y + 1))) K = J;
                    }
                }
                // 2:1 slopes, steep.
                if (F != D) {
                    // The shallow rules with rows and columns exchanged: a corner is copied up or
                    // down within the block instead of sideways.
                    if (D != I && D != E && D != C) {
                        if (all_eq3(D, A, H, S) && none_eq2(D, B, src(x + 1, y + 2))) J = L;
                        if (all_eq3(D, G, B, P) && none_eq2(D, H, src(x + 1, y - 2))) L = J;
                    }
                    if (F != E && F != A && F != G) {
                        if (all_eq3(F, C, H, S) && none_eq2(F, B, src(x - 1, y + 2))) K = M;
                        if (all_eq3(F, I, B, P) && none_eq2(F, H, src(x - 1, y - 2))) M = K;
                    }
                }
            }

            // Top left of the 2 x 2 block. In a 3-pixel-wide source, x = 2, y = 1 gives 1 x 2 x 6
            // + 4 = 16, so the block fills 16, 17, 22 and 23.
            u32* top = out.data() + static_cast<std::size_t>(y) * 2 * out_width + static_cast<std::size_t>(x) * 2;
            top[0] = J;
            top[1] = K;
            top[out_width] = L;
            top[out_width + 1] = M;
        }
    }
}

}  // namespace zorvik::gpu::ui
