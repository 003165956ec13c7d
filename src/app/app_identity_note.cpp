// The app note in the program's ELF file: it names the application identifier, so another copy
// of the app on disk is recognised without running it.
#include <cstdint>

#include "platform/app_identity.h"

namespace tovrane {
namespace {

struct AppNote {
  std::uint32_t nameSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char name[8];
  char descriptor[kAppNoteDescriptorSize];
};

constexpr AppNote makeAppNote() {
  AppNote note{8, kAppNoteDescriptorSize, kAppNoteType, {}, {}};
  static_assert(kAppNoteOwner.size() < sizeof note.name);
  static_assert(kAppIdentifier.size() < kAppNoteDescriptorSize);
  for (std::size_t i = 0; i < kAppNoteOwner.size(); ++i) note.name[i] = kAppNoteOwner[i];
  for (std::size_t i = 0; i < kAppIdentifier.size(); ++i) note.descriptor[i] = kAppIdentifier[i];
  return note;
}

// A section whose name starts with ".note" is a note section to the assembler and the linker.
[[gnu::section(".note.tovrane.app"), gnu::used, gnu::aligned(4)]] const AppNote kAppNote =
    makeAppNote();

}  // namespace
}  // namespace tovrane
