/*
 * Finds the application identifier by walking the ELF section headers and, in each note section of
 * acceptable size, the notes one after another. The first note with the right type and owner gives
 * the text. Sizes and offsets come from the file, so they are checked against limits or the bytes
 * actually read.
 */
#include "platform/linux/elf_app_note.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/app_identity.h"

namespace tovrane {
namespace {

// Note sections of a sane program are small; a larger one is not ours.
constexpr std::uint64_t kMaxNoteSection = 64 * 1024;
constexpr std::uint16_t kMaxSections = 4096;

constexpr std::uint64_t align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

bool readAt(std::ifstream& in, std::uint64_t offset, void* out, std::size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return in.gcount() == static_cast<std::streamsize>(size);
}

std::optional<std::string> appIdentifierIn(const std::vector<char>& notes) {
  std::uint64_t at = 0;
  // Each note is a 12-byte header, then name and descriptor, each padded to 4 bytes. With a name
  // of 5 bytes and a descriptor of 10, the descriptor starts at 20 and the next note at 32.
  while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
    Elf64_Nhdr header;
    std::memcpy(&header, notes.data() + at, sizeof header);
    const std::uint64_t name = at + sizeof header;
    const std::uint64_t descriptor = name + align4(header.n_namesz);
    const std::uint64_t next = descriptor + align4(header.n_descsz);
    if (next > notes.size()) return std::nullopt;
    const std::string owner(notes.data() + name, header.n_namesz);
    // The stored name size counts the terminating NUL, so the comparison includes it.
    if (header.n_type == kAppNoteType && owner == std::string(kAppNoteOwner) + '\0') {
      const char* text = notes.data() + descriptor;
      // Ends at the first NUL or at the descriptor's end, so the text needs no terminator.
      return std::string(text, strnlen(text, header.n_descsz));
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readElfAppIdentifier(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr elf;
  if (!in || !readAt(in, 0, &elf, sizeof elf)) return std::nullopt;
  // Headers are copied into structs without swapping bytes, so only the native order can be read.
  const bool littleEndian = std::endian::native == std::endian::little;
  if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
      elf.e_ident[EI_DATA] != (littleEndian ? ELFDATA2LSB : ELFDATA2MSB) ||
      elf.e_shentsize != sizeof(Elf64_Shdr) || elf.e_shnum > kMaxSections) {
    return std::nullopt;
  }
  for (std::uint16_t i = 0; i < elf.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!readAt(in, elf.e_shoff + std::uint64_t{i} * sizeof section, &section, sizeof section)) {
      return std::nullopt;
    }
    if (section.sh_type != SHT_NOTE || section.sh_size > kMaxNoteSection) continue;
    std::vector<char> notes(section.sh_size);
    if (!readAt(in, section.sh_offset, notes.data(), notes.size())) continue;
    if (auto identifier = appIdentifierIn(notes)) return identifier;
  }
  return std::nullopt;
}

}  // namespace tovrane
