// The check before a driver library is handed to dlopen, on arbitrary bytes:
// it never reads beyond the file, and a file it lets through (a 64-bit ELF
// of this machine) has every segment inside it, so dlopen cannot map a page
// past the end.
#include "platform/os/os.h"

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("library", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string refusal = qmx::os::LibraryFileRefusal("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  Elf64_Ehdr header;
  if (!refusal.empty() || size < sizeof header) return 0;
  std::memcpy(&header, data, sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return 0;
  }
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr p;
    if (header.e_phoff + (i + 1) * sizeof p > size) std::abort();
    std::memcpy(&p, data + header.e_phoff + i * sizeof p, sizeof p);
    if (p.p_filesz > 0 && (p.p_offset > size || p.p_filesz > size - p.p_offset)) std::abort();
  }
  return 0;
}
