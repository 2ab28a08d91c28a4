// Copies a guest executable with the one instruction form where translated
// code and the interpreter knowingly differ rewritten to the interpreter's
// meaning: JALR with rd 0 links nothing in translated code (as on the
// hardware), while the interpreter links r31. Translating the copy lets a
// differential test compare a whole program that relies on the
// interpreter's form.
//
//   aot_waive_differences <in.elf> <out.elf>

#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <vector>

#include "runtime/allegrex_decoder.h"
#include "runtime/executable_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: aot_waive_differences <in.elf> <out.elf>\n";
        return 2;
    }
    try {
        const kestle::Elf32Image image = kestle::Elf32Image::from_file(argv[1]);
        std::vector<kestle::u8> bytes = image.bytes();
        unsigned rewritten = 0;
        for (const kestle::ElfSegment& s : image.segments()) {
            if (s.type != 1 || (s.flags & 1u) == 0) continue;  // executable PT_LOAD only
            for (kestle::u32 off = s.offset; off + 4 <= s.offset + s.filesz; off += 4) {
                kestle::u32 word;
                std::memcpy(&word, &bytes[off], 4);
                const kestle::DecodedInstruction insn = kestle::decode_allegrex(word);
                if (insn.op == kestle::AllegrexOp::jalr && insn.rd == 0) {
                    word |= 31u << 11;
                    std::memcpy(&bytes[off], &word, 4);
                    ++rewritten;
                }
            }
        }
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "aot_waive_differences: cannot write " << argv[2] << "\n";
            return 1;
        }
        if (rewritten != 0) {
            std::cout << "aot_waive_differences: " << rewritten << " JALR with rd 0 made to link r31\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "aot_waive_differences: " << e.what() << "\n";
        return 1;
    }
}
