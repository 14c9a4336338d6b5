// Workbooks written as xlsx files with libxlsxwriter.
#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/report/picture_file.h"
#include "platform/report/report_render.h"
#include "platform/report/staged_file.h"
#include "platform/report/xlsx_package.h"

namespace qmx::report {
namespace {

// A workbook that is not closed on purpose is dropped without being written.
struct WorkbookDropper {
  void operator()(lxw_workbook* wb) const {
    if (wb) lxw_workbook_free(wb);
  }
};

// libxlsxwriter packs the workbook into a file it opens by name, and a
// write of it that fails is only "Zip generic error ZIP_ERRNO" to its
// caller. So it packs into memory, a memfd that it opens by its /proc name;
// the package is read back there (CheckPackage) and its bytes are appended
// to the staged file here, where a failed write has the system's reason.
class PackedWorkbook {
public:
  PackedWorkbook() : fd_(::memfd_create("workbook.xlsx", MFD_CLOEXEC)) {
    if (fd_ < 0) error_ = errno;
  }
  ~PackedWorkbook() {
    if (mapped_) ::munmap(mapped_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  PackedWorkbook(const PackedWorkbook&) = delete;
  PackedWorkbook& operator=(const PackedWorkbook&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

  // The packed bytes, once the workbook is closed; false with the reason in
  // `why` when they cannot be read.
  bool Map(std::string* why) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *why = std::string("the packed workbook cannot be read: ") + std::strerror(errno);
      return false;
    }
    if (st.st_size == 0) {
      *why = "the packed workbook is empty";
      return false;
    }
    void* at = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (at == MAP_FAILED) {
      *why = std::string("the packed workbook cannot be read: ") + std::strerror(errno);
      return false;
    }
    mapped_ = at;
    size_ = size_t(st.st_size);
    return true;
  }
  std::string_view bytes() const { return {static_cast<const char*>(mapped_), size_}; }

private:
  int fd_;
  int error_ = 0;
  void* mapped_ = nullptr;
  size_t size_ = 0;
};

// Room a probe asks for beyond what a cut part held: more than the stream
// buffer that libxlsxwriter lost with the failed write.
constexpr uint64_t kProbeMargin = uint64_t(1) << 20;

// Why libxlsxwriter failed: a temporary file it could not make or fill is
// told by the system's reason where its folder gives one.
std::string LibraryFailure(lxw_error error, const std::filesystem::path& temporaryFolder) {
  if (error == LXW_ERROR_CREATING_TMPFILE) {
    if (const int probe = ProbeRoom(temporaryFolder, kProbeMargin); probe != 0) return std::strerror(probe);
  }
  return lxw_strerror(error);
}

// Why the package read back is not whole. A part cut short is mostly a
// full disk under the temporary files: the probe then says so in the
// system's words.
std::string CutPackageReason(const PackageCheck& check, const std::filesystem::path& temporaryFolder) {
  if (!check.part.empty()) {
    if (const int probe = ProbeRoom(temporaryFolder, check.partBytes + kProbeMargin); probe != 0)
      return std::strerror(probe);
    return "the workbook's part " + check.part + " is not whole (" + check.why + ")";
  }
  return "the packed workbook is not whole (" + check.why + ")";
}

// Rows written between two looks at the cancel check.
constexpr size_t kRowsPerCancelCheck = 256;

class FormatCache {
public:
  // The cell's format; null when the workbook has no memory for it.
  explicit FormatCache(lxw_workbook* wb) : wb_(wb) {}
  lxw_format* Get(const SheetCell& cell) {
    const auto key = std::make_pair(cell.fontSize, cell.bold);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* format = workbook_add_format(wb_);
    if (!format) return nullptr;
    format_set_font_name(format, "Arial");
    format_set_font_size(format, cell.fontSize);
    if (cell.bold) format_set_bold(format);
    format_set_text_wrap(format);
    format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    formats_.emplace(key, format);
    return format;
  }

private:
  lxw_workbook* wb_;
  std::map<std::pair<double, bool>, lxw_format*> formats_;
};

// The whole text as a decimal number ("15", "-3", "2.5"); anything else,
// such as "0x0004" or "16 ms", stays text.
bool ReadNumber(const std::string& text, double* value) {
  if (text.empty() || text.size() > 15) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return true;
}

// Each distinct picture decoded and encoded once, however many cells show
// it and however many files hold it (the stations of a plant are often alike,
// and so are their pictures); the bytes live until the workbook is closed.
class PictureCache {
public:
  // PNG bytes; empty when the file is missing or cannot be read.
  const QByteArray& Get(const std::string& path) {
    auto byPath = byPath_.find(path);
    if (byPath != byPath_.end()) return *byPath->second;
    QFile file(QString::fromStdString(path));
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    auto byContent = byContent_.find(key);
    if (byContent == byContent_.end()) byContent = byContent_.emplace(key, Encode(bytes)).first;
    byPath_.emplace(path, &byContent->second);
    return byContent->second;
  }

private:
  static QByteArray Encode(const QByteArray& file) {
    QByteArray png;
    const QImage image = DecodeWholePicture(file);
    if (image.isNull()) return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The quickest deflate: report pictures are a few flat colours, which
    // the strongest level makes hardly any smaller.
    writer.setCompression(kPngCompression);
    if (!writer.write(image)) png.clear();
    return png;
  }

  static constexpr int kPngCompression = 1;
  std::unordered_map<std::string, const QByteArray*> byPath_;
  std::map<QByteArray, QByteArray> byContent_;  // file digest -> PNG; nodes never move
};

}  // namespace

bool WriteXlsx(const Workbook& workbook, const std::string& path, std::string* error,
               const CancelCheck& cancelled) {
  auto fail = [error](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  const auto stop = [&cancelled] { return cancelled && cancelled(); };
  StagedFile staged(path);
  if (!staged.ok()) return fail(staged.error());
  PackedWorkbook packed;
  if (!packed.ok()) return fail(std::string("the workbook cannot be packed: ") + std::strerror(packed.error()));
  // libxlsxwriter's temporary files (each sheet's XML before it is packed)
  // lie beside the staged file, on the disk the workbook goes to, not in a
  // temporary folder that may be small or full.
  const std::filesystem::path temporaryFolder = staged.TemporaryFolder();
  std::string tmpdir = temporaryFolder.string();
  lxw_workbook_options options{};
  options.tmpdir = tmpdir.data();
  std::unique_ptr<lxw_workbook, WorkbookDropper> wb(workbook_new_opt(packed.name().c_str(), &options));
  if (!wb) return fail("the workbook could not be created");
  // Every call of the library is checked; the first failure ends the write.
  const auto failed = [&](lxw_error result) { return result != LXW_NO_ERROR; };
  const auto library = [&](lxw_error result) { return fail(LibraryFailure(result, temporaryFolder)); };
  FormatCache formats(wb.get());
  PictureCache pictures;
  for (const Sheet& sheet : workbook.sheets) {
    const char* name = sheet.name.empty() ? nullptr : sheet.name.c_str();
    if (name) {
      const lxw_error check = workbook_validate_sheet_name(wb.get(), name);
      if (check != LXW_NO_ERROR) return fail("sheet name \"" + sheet.name + "\": " + lxw_strerror(check));
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), name);
    if (!ws) return fail("sheet \"" + sheet.name + "\" could not be added");
    for (size_t c = 0; c < workbook.columnWidths.size(); ++c) {
      const lxw_error set = worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), workbook.columnWidths[c], nullptr);
      if (failed(set)) return library(set);
    }
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
      if (r % kRowsPerCancelCheck == 0 && stop()) return fail(kCancelledReason);
      const SheetRow& row = sheet.rows[r];
      if (row.height > 0) {
        const lxw_error set = worksheet_set_row(ws, lxw_row_t(r), row.height, nullptr);
        if (failed(set)) return library(set);
      }
      for (size_t c = 0; c < row.cells.size(); ++c) {
        const SheetCell& cell = row.cells[c];
        const bool styled = cell.bold || cell.fontSize != kDefaultFontSize;
        const bool written = !cell.text.empty() || styled || !cell.picture.empty();
        lxw_format* format = written ? formats.Get(cell) : nullptr;
        if (written && !format) return fail("no memory for a cell format");
        double value = 0;
        lxw_error result = LXW_NO_ERROR;
        if (cell.number && ReadNumber(cell.text, &value)) {
          result = worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), value, format);
        } else if (!cell.text.empty()) {
          result = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), cell.text.c_str(), format);
        } else if (styled) {
          result = worksheet_write_blank(ws, lxw_row_t(r), lxw_col_t(c), format);
        }
        if (failed(result)) return library(result);
        if (!cell.picture.empty()) {
          const QByteArray& png = pictures.Get(cell.picture);
          if (png.isEmpty()) {
            // The note stands where the picture would have been.
            const QString file = QString::fromStdString(cell.picture);
            const std::string note = MissingPictureNote(file, QFileInfo::exists(file)).toStdString();
            result = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), note.c_str(), format);
            if (failed(result)) return library(result);
            continue;
          }
          lxw_image_options imageOptions{};
          imageOptions.x_offset = 2;
          imageOptions.y_offset = 2;
          imageOptions.x_scale = 1;
          imageOptions.y_scale = 1;
          result = worksheet_insert_image_buffer_opt(ws, lxw_row_t(r), lxw_col_t(c),
                                                     reinterpret_cast<const unsigned char*>(png.constData()),
                                                     size_t(png.size()), &imageOptions);
          if (failed(result)) return library(result);
        }
      }
    }
  }
  if (stop()) return fail(kCancelledReason);
  const lxw_error closed = workbook_close(wb.release());
  if (failed(closed)) return library(closed);
  // Packing the file cannot be interrupted; a cancel meanwhile drops it.
  if (stop()) return fail(kCancelledReason);
  // Only a workbook whose every part reads back whole takes the target's place.
  std::string why;
  if (!packed.Map(&why)) return fail(why);
  const PackageCheck check = CheckPackage(packed.bytes(), static_cast<int>(workbook.sheets.size()));
  if (!check.whole) return fail(CutPackageReason(check, temporaryFolder));
  if (stop()) return fail(kCancelledReason);
  if (!staged.Write(packed.bytes())) return fail(staged.error());
  if (stop()) return fail(kCancelledReason);
  if (!staged.Commit()) return fail(staged.error());
  return true;
}

}  // namespace qmx::report
