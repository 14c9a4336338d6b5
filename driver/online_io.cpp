/*
 * Carries out one device's register-level exchanges over a Modbus channel: block and bit reads,
 * block and coil writes, and the CommInit, parameter, input/output and image-mode operations built
 * on them. Each exchange first passes Connected, which reopens the channel only when a reopen
 * callback is set. Reads are split into requests of at most 125 registers and writes into pieces
 * of at most 120 bytes. Failures go through Failed, which, given the cycle's failure map, logs
 * each key once until Succeeded clears it. ReadSide refreshes the image modes before it works out
 * module addresses from them.
 */
#include "driver/online_io.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/Utility.h"
#include "driver/address_map.h"
#include "driver/channel_settings.h"
#include "driver/driver_utils.h"
#include "driver/result_codes.h"
#include "platform/fiber/fiber.h"

namespace tessivar {
namespace {

constexpr int kMaxReadRegisters = 125;  // a Modbus read carries at most 125 registers
// One request's registers. A larger block takes the heap: on a fiber, a
// bigger buffer on the stack spread the frames a loop comes back through
// after each reply over more cache lines.
constexpr size_t kExchangeBufferSize = 2 * kMaxReadRegisters;
constexpr int kMaxWriteBytes = 120;     // writes go out in pieces of at most this many bytes
constexpr uint16_t kAdapterParaRegister = 0x2811;
constexpr uint16_t kCommandRegister = 0x111A;
constexpr uint16_t kParaSessionProductCode = 0x8040;

// Each communication number has its own 32-register window: commNumber 1 gives 0x1FF1 + 32 =
// 0x2011, and 2 gives 0x2031.
uint16_t ModuleParaRegister(int commNumber) { return static_cast<uint16_t>(32 * commNumber + 0x1FF1); }

// On the monitoring fiber the pause lets the other loops run.
void Pause(int ms) { qmx::fiber::SleepFor(std::chrono::milliseconds(ms)); }

}  // namespace

// Depends on the result codes being ordered so that the device's own answers fill the range from
// kMbWriteMismatch to kMbIllegalFunction; kMbException inside that range is excluded.
bool IsDeviceAnswer(int code) {
  return code >= kMbWriteMismatch && code <= kMbIllegalFunction && code != kMbException;
}

// A key of 0 bypasses the memory, so writes, which all pass 0, are logged on every failure.
// Example: a read fails twice with the same code; the first call logs and stores it, and the
// second finds it stored and returns.
void OnlineIo::Failed(uint32_t what, int code, const std::string& text) const {
  if (c_.stopping && c_.stopping()) return;
  if (c_.failures && what != 0) {
    auto it = c_.failures->find(what);
    if (it != c_.failures->end() && it->second == code) return;
    (*c_.failures)[what] = code;
  }
  Error(text);
}

// Erasing the key re-arms logging, so the next failure of this exchange is logged even if its code
// is the one seen before.
void OnlineIo::Succeeded(uint32_t what) const {
  if (c_.failures && !c_.failures->empty()) c_.failures->erase(what);
}

// Only models flagged at construction answer here; any other address, or any other model, goes to
// the link.
bool OnlineIo::LocalAnswer(uint16_t address, uint8_t* value) const {
  if (!localAnswers_) return false;
  switch (address) {
    case kRegWatchdogTime:
    case kRegIoUpdateTime:
    case kRegOutputMode:
      *value = 0;
      return true;
    case kRegInputMode:
      *value = 2;
      return true;
    default:
      return false;
  }
}

// Result 1 means the exchange may go ahead; any other value is the reopen's code, which callers
// return unchanged.
int OnlineIo::Connected() {
  // Without a reopen (the monitoring cycle's) the exchange itself reports a
  // closed link: no test of it per request.
  if (!c_.reopen || c_.channel->IsConnected() == 1) return 1;
  return c_.reopen();
}

// A locally answered register sends no request: dst is zeroed for all `bytes` and gets the answer
// in its first byte.
int OnlineIo::ReadBlock(uint8_t function, uint16_t address, int bytes, uint8_t* dst, bool localAnswers) {
  uint8_t local = 0;
  if (localAnswers && LocalAnswer(address, &local)) {
    std::memset(dst, 0, static_cast<size_t>(bytes));
    if (bytes > 0) dst[0] = local;
    return 1;
  }
  if (const int c = Connected(); c != 1) return c;
  // Odd counts round up to whole registers, so 5 bytes become 3 registers and 6 wire bytes.
  const int registers = (bytes + 1) / 2;
  // A block of one request fits the exchange buffer on the stack; only a
  // larger one (a large station's image, a whole station read while
  // stopped) takes the heap.
  uint8_t fixed[kExchangeBufferSize];
  std::vector<uint8_t> large;
  uint8_t* wire = fixed;
  // The fixed buffer holds 250 bytes, exactly one 125-register request, so the heap is used only
  // when a read needs more than one request.
  if (static_cast<size_t>(registers) * 2 > sizeof fixed) {
    large.resize(static_cast<size_t>(registers) * 2);
    wire = large.data();
  }
  // Example: 300 registers are read as 125, 125 and 50 at address, address+125 and address+250,
  // each landing at its matching wire offset.
  for (int done = 0; done < registers;) {
    const int q = std::min(kMaxReadRegisters, registers - done);
    const int r = c_.channel->ReadRegisters(Node(), function, static_cast<uint16_t>(address + done),
                                            static_cast<uint16_t>(q), wire + 2 * done, 2 * q);
    // The first failed piece ends the read, and its code is returned as is.
    if (r != 1) return r;
    done += q;
  }
  // dst gets nothing until every piece has come: a failed read leaves it.
  // Words are swapped whole; an odd last byte is its register's low byte.
  SwapWordBytes(dst, wire, static_cast<unsigned>(bytes & ~1));
  // Example: with 5 bytes, 4 are swapped and dst[4] takes wire[5], the second byte of the third
  // register on the wire.
  if (bytes % 2 != 0) dst[bytes - 1] = wire[bytes];
  return 1;
}

// The covering block is read whole and the wanted bits are shifted down to bit 0; dst must hold
// dstBytes bytes, at least (bits + 7) / 8.
int OnlineIo::ReadBits(uint8_t function, uint16_t address, unsigned firstBit, unsigned bits, int dstBytes,
                       uint8_t* dst) {
  // Example: firstBit 3 and bits 10 need bits 3 to 12, which is (3 + 10 + 7) / 8 = 2 bytes.
  const int bytes = static_cast<int>((firstBit + bits + 7) / 8);
  std::vector<uint8_t> block(static_cast<size_t>(bytes));
  const int r = ReadBlock(function, address, bytes, block.data(), false);
  if (r != 1) return r;
  std::memset(dst, 0, static_cast<size_t>(dstBytes));
  // When both the start and the length are whole bytes, a plain copy gives the same result as the
  // loop.
  if (firstBit % 8 == 0 && bits % 8 == 0) {
    std::memcpy(dst, block.data() + firstBit / 8, bits / 8);
    return 1;
  }
  // Bits count from the least significant bit of each byte: with firstBit 3, dst bit 0 comes from
  // bit 3 of block[0].
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned s = firstBit + i;
    if (block[s / 8] & (1u << (s % 8))) dst[i / 8] = static_cast<uint8_t>(dst[i / 8] | (1u << (i % 8)));
  }
  return 1;
}

int OnlineIo::WriteBlock(uint16_t address, const uint8_t* src, int bytes, bool localAnswers) {
  uint8_t local = 0;
  // A locally answered register is reported as written and nothing is sent.
  if (localAnswers && LocalAnswer(address, &local)) return 1;
  if (const int c = Connected(); c != 1) return c;
  const int registers = (bytes + 1) / 2;
  // The zero padding fills the unused high byte of an odd last register. Example: 3 bytes b0 b1 b2
  // go on the wire as b1 b0 0 b2.
  std::vector<uint8_t> image(static_cast<size_t>(registers) * 2, 0);
  std::memcpy(image.data(), src, static_cast<size_t>(bytes));
  std::vector<uint8_t> wire(image.size());
  SwapWordBytes(wire.data(), image.data(), static_cast<unsigned>(wire.size()));
  for (int done = 0; done < registers;) {
    // 120 bytes per request means at most 60 registers.
    const int q = std::min(kMaxWriteBytes / 2, registers - done);
    const int r = c_.channel->WriteRegisters(Node(), kFcWriteMultipleRegisters, static_cast<uint16_t>(address + done),
                                             static_cast<uint16_t>(q), wire.data() + 2 * done, 2 * q);
    if (r != 1) return r;
    done += q;
  }
  return 1;
}

int OnlineIo::WriteCoils(uint16_t address, const uint8_t* src, unsigned bits) {
  if (const int c = Connected(); c != 1) return c;
  for (unsigned done = 0; done < bits;) {
    // Example: 1000 bits go out as 960 bits from src in 120 bytes, then 40 bits from src + 120 in
    // 5 bytes, at address and address + 960.
    const unsigned q = std::min(static_cast<unsigned>(kMaxWriteBytes) * 8, bits - done);
    // Pieces start on whole bytes of the source.
    const int r = c_.channel->WriteRegisters(Node(), kFcWriteMultipleCoils, static_cast<uint16_t>(address + done),
                                             static_cast<uint16_t>(q), src + done / 8, static_cast<int>((q + 7) / 8));
    if (r != 1) return r;
    done += q;
  }
  return 1;
}

// ---- CommInit ----------------------------------------------------------------

int OnlineIo::ReadCommInit(int module, uint8_t* dst, bool monitoring) {
  // Each register is read into dst at its own offset, and local answers are allowed. While
  // monitoring, only registers marked monitored are read.
  const DeviceRecord& d = *c_.device;
  if (module != 0) {
    Error(StrFormat("%s CommInit support only network adapter. lModID: %d Func: %s", P(), module, "ReadCommInit"));
    return 0;
  }
  if (d.commInit.empty()) {
    Error(StrFormat("%s CommInit block list does not defined. Func: %s", P(), "ReadCommInit"));
    return 0;
  }
  int result = 1;
  for (const SpecialRegister& r : d.commInit) {
    if (monitoring && !r.monitored) continue;
    const uint32_t what = FailureKey(FailureArea::kCommInit, r.address);
    const int read = ReadBlock(kFcReadInputRegisters, r.address, r.size, dst + r.offset, true);
    if (read == 1) {
      Succeeded(what);
      continue;
    }
    // The result keeps the code of the last failing register, while registers read later still
    // fill dst.
    result = read;
    Failed(what, read, StrFormat("%s Cannot read. CommInit. Key: %s. ErrCode: %d. Desc: %s", P(), r.name.c_str(), read,
                                 Desc(read).c_str()));
    // The cycle reads the other registers of a device that refuses one; a
    // link that fails ends the walk.
    if (!c_.failures || !IsDeviceAnswer(read)) break;
  }
  return result;
}

// Every writable register is attempted even after a failure, and the last failing code is
// returned. Errors bypass the failure memory, so each one is logged.
int OnlineIo::WriteCommInit(const uint8_t* src) {
  int result = 1;
  for (const SpecialRegister& r : c_.device->commInit) {
    if (!r.writable) continue;
    const int w = WriteBlock(r.address, src + r.offset, r.size, true);
    if (w != 1) {
      Error(StrFormat("%s Cannot write. CommInit. Key: %s. ErrCode: %d. Desc: %s", P(), r.name.c_str(), w,
                      Desc(w).c_str()));
      result = w;
    }
  }
  return result;
}

// ---- parameters ----------------------------------------------------------------

int OnlineIo::ReadParas(int module, uint8_t* dst) {
  const DeviceRecord& d = *c_.device;
  if (module == 0 && d.adapterPara == 0) {
    Error(StrFormat("%s Unsupport argument. lModID: COMM_NA_IOS. m_wParaSize<=0. Func: %s", P(), "ReadParas"));
    return 0;
  }
  bool failed = false;
  int offset = 0;
  // With -1 and no adapter parameters, offset stays 0, so the module blocks start at dst.
  if (module == 0 || (module == -1 && d.adapterPara > 0)) {
    const int r = ReadBlock(kFcReadInputRegisters, kAdapterParaRegister, d.adapterPara, dst, true);
    if (r != 1) {
      Failed(FailureKey(FailureArea::kPara, 0), r,
             StrFormat("%s Cannot read. Parameters. Size: %d. ErrCode: %d. Desc: %s", P(), d.adapterPara, r,
                       Desc(r).c_str()));
      if (module == 0) return 0;
      failed = true;
    }
    if (module == 0) return 1;
    offset = d.adapterPara;
  }
  // For -1 no match is needed, so only a single-module request can end as not found.
  bool found = module == -1;
  for (const ModuleRecord& m : d.modules) {
    if (module == -1) {
      // A module that is skipped still advances the offset by its paraLength, so later blocks keep
      // their places in dst.
      if (m.paraLength > 0 && m.commNumber >= 1) {
        const int r =
            ReadBlock(kFcReadInputRegisters, ModuleParaRegister(m.commNumber), m.paraLength, dst + offset, false);
        if (r != 1) {
          Failed(FailureKey(FailureArea::kPara, static_cast<uint32_t>(m.commNumber)), r,
                 StrFormat("%s Cannot read. Parameters. Slot No: %d. ErrCode: %d. Desc: %s", P(), m.commNumber, r,
                           Desc(r).c_str()));
          failed = true;
        }
      }
      offset += m.paraLength;
      continue;
    }
    if (m.commNumber != module) continue;
    found = true;
    if (m.paraLength == 0) {
      Error(StrFormat("%s Unsupport argument. lModID: %d. m_wParaSize<=0. Func: %s", P(), module, "ReadParas"));
      return 0;
    }
    // A single-module read logs through Error, not Failed, so each failure is logged and is not
    // part of the failure memory.
    const int r = ReadBlock(kFcReadInputRegisters, ModuleParaRegister(m.commNumber), m.paraLength, dst, false);
    if (r != 1) {
      Error(StrFormat("%s Cannot read. Parameters. Slot No: %d. ErrCode: %d. Desc: %s", P(), m.commNumber, r,
                      Desc(r).c_str()));
      return 0;
    }
    return 1;
  }
  if (!found) {
    Error(StrFormat("%s Cannot find the module. lModID: %d. Func: %s", P(), module, "ReadParas"));
    return 0;
  }
  return failed ? 0 : 1;
}

int OnlineIo::WriteParas(int module, const uint8_t* src) {
  const DeviceRecord& d = *c_.device;
  if (module == -1) {
    Error(StrFormat("%s Unsupport argument. lModID: COMM_NA_IOS. Func: %s", P(), "WriteParas"));
    return 0;
  }
  if (module == 0) {
    if (d.adapterPara == 0) {
      Error(StrFormat("%s Unsupport argument. lModID: COMM_NA_IOS. m_wParaSize<=0. Func: %s", P(), "WriteParas"));
      return 0;
    }
    const int r = WriteBlock(kAdapterParaRegister, src, d.adapterPara, true);
    if (r != 1)
      Failed(0, r, StrFormat("%s Cannot write. Parameters. Target: NA. ErrCode: %d. Desc: %s", P(), r, Desc(r).c_str()));
    return r;
  }
  const ModuleRecord* m = d.ModuleByCommNumber(module);
  if (!m || m->paraLength == 0) {
    Error(StrFormat("%s Cannot find the module. lModID: %d. Func: %s", P(), module, "WriteParas"));
    return 0;
  }
  // Adapters of this product code take module parameters over TCP only
  // inside a session opened and closed through the command register.
  const bool session = c_.commType == kCommTcp && d.productCode == kParaSessionProductCode;
  static const uint8_t kOpen[2] = {4, 0};
  static const uint8_t kClose[2] = {1, 0};
  // r carries the first failure through the chain: each later step runs only while every earlier
  // one returned 1, and a 20 ms pause separates the session commands from the write.
  int r = Connected();
  if (session && r == 1) {
    r = c_.channel->WriteRegisters(Node(), kFcWriteMultipleRegisters, kCommandRegister, 1, kOpen, 2);
    if (r == 1) Pause(20);
  }
  if (r == 1) r = WriteBlock(ModuleParaRegister(module), src, m->paraLength, false);
  if (session && r == 1) {
    Pause(20);
    r = c_.channel->WriteRegisters(Node(), kFcWriteMultipleRegisters, kCommandRegister, 1, kClose, 2);
  }
  // A key of 0 means this failure is logged every time, unless a stop is under way.
  if (r != 1)
    Failed(0, r, StrFormat("%s Cannot write. Parameters. Target IO: %d. ErrCode: %d. Desc: %s", P(), module, r,
                           Desc(r).c_str()));
  return r;
}

// ---- inputs and outputs --------------------------------------------------------

int OnlineIo::ReadSide(bool output, int module, uint8_t* dst) {
  const DeviceRecord& d = *c_.device;
  const char* function = output ? "ReadOutput" : "ReadInput";
  const char* side = output ? "Output" : "Input";
  const uint16_t adapterSize = output ? d.adapterOutput : d.adapterInput;
  if (module == 0 && adapterSize == 0) {
    Error(StrFormat(output ? "%s Unsupport argument. lModID: COMM_NA. m_wIOSizeOut<=0. Func: %s"
                           : "%s Unsupport argument. lModID: COMM_NA. m_wIOSizeIn<=0. Func: %s",
                    P(), function));
    return 0;
  }
  // The mode registers are read first so that the module addresses below follow the device's
  // current image mode. Its result is ignored, because its failures are logged inside it.
  GetAssignProcessImgMode(!output, output);
  const uint8_t fc = output ? kFcReadHoldingRegisters : kFcReadInputRegisters;
  bool failed = false;
  int offset = 0;
  if (module == 0 || (module == -1 && adapterSize > 0)) {
    // The adapter's own bits lie just before the word base: inputWordBase 100 with 32 own bits
    // reads from register 98.
    const int base = output ? d.outputWordBase - d.ownOutputBits / 16 : d.inputWordBase - d.ownInputBits / 16;
    const int r = ReadBlock(fc, static_cast<uint16_t>(base), adapterSize, dst, true);
    if (r != 1) {
      Failed(FailureKey(output ? FailureArea::kOutput : FailureArea::kInput, 0), r,
             StrFormat("%s Cannot read. %s Size: %d. Target: NA. ErrCode: %d. Desc: %s", P(), side, adapterSize, r,
                       Desc(r).c_str()));
      if (module == 0) return 0;
      failed = true;
    }
    if (module == 0) return 1;
    offset = adapterSize;
  }
  // Word addressing 1 counts 16 bits per address; any other value counts 8.
  const unsigned unit = d.wordAddressing == 1 ? 16 : 8;
  auto readModule = [&](const ModuleRecord& m, uint8_t* into) {
    const uint16_t size = output ? m.outputSize : m.inputSize;
    // The bit count never exceeds what the module's byte size can hold, because ReadBits clears
    // and fills at most `size` bytes.
    const unsigned bits = std::min<unsigned>(output ? m.totalOutputBits : m.totalInputBits, 8u * size);
    ModuleAddress a;
    if (!(output ? OutputAddress(d, m, &a) : InputAddress(d, m, &a)) || bits == 0) {
      Error(StrFormat("%s The module has no %s address in image mode %d. Slot No: %d. Func: %s", P(),
                      output ? "output" : "input", output ? d.outputMode : d.inputMode, m.commNumber, function));
      return 0;
    }
    // Example: byte 5, bit 3 with unit 16 gives p = 43, so the read starts at wordBase + 2 with
    // first bit 11.
    const unsigned p = 8u * a.position.byte + a.position.bit;
    const int r = ReadBits(fc, static_cast<uint16_t>(p / unit + a.wordBase), p % unit, bits, size, into);
    const uint32_t what =
        FailureKey(output ? FailureArea::kOutput : FailureArea::kInput, static_cast<uint32_t>(m.commNumber));
    if (r != 1) {
      Failed(what, r, StrFormat("%s Cannot read. %s. Slot No: %d. ErrCode: %d. Desc: %s", P(), side, m.commNumber, r,
                                Desc(r).c_str()));
    } else {
      Succeeded(what);
    }
    return r == 1 ? 1 : 0;
  };
  // Modules with no data on this side take no space; a failing module leaves its slot of dst
  // unfilled, and the walk goes on.
  if (module == -1) {
    for (const ModuleRecord& m : d.modules) {
      const uint16_t size = output ? m.outputSize : m.inputSize;
      if (size > 0 && readModule(m, dst + offset) != 1) failed = true;
      offset += size;
    }
    return failed ? 0 : 1;
  }
  const ModuleRecord* m = d.ModuleByCommNumber(module);
  if (!m || (output ? m->outputSize : m->inputSize) == 0) {
    Error(StrFormat("%s Cannot find the module. lModID: %d. Func: %s", P(), module, function));
    return 0;
  }
  return readModule(*m, dst);
}

int OnlineIo::ReadInput(int module, uint8_t* dst) { return ReadSide(false, module, dst); }

int OnlineIo::ReadOutput(int module, uint8_t* dst) { return ReadSide(true, module, dst); }

int OnlineIo::WriteOutput(int module, const uint8_t* src, int length) {
  const DeviceRecord& d = *c_.device;
  if (length <= 0 || module < 0) {
    Error(StrFormat("%s Unsupport argument. lModID: %d. Length: %d. Func: %s", P(), module, length, "WriteOutput"));
    return 0;
  }
  if (module == 0) {
    // The adapter's outputs start ownOutputBits coils before its bit base, and all `length` bytes
    // are written as coils.
    const int coil = d.outputBitBase - d.ownOutputBits;
    const int r = WriteCoils(static_cast<uint16_t>(coil), src, static_cast<unsigned>(length) * 8);
    if (r != 1)
      Failed(0, r, StrFormat("%s Cannot write. Output. Target: NA. ErrCode: %d. Desc: %s", P(), r, Desc(r).c_str()));
    return r;
  }
  const ModuleRecord* m = d.ModuleByCommNumber(module);
  ModuleAddress a;
  if (!m || !OutputAddress(d, *m, &a)) {
    // Without an output position there is no coil to aim at: nothing is
    // sent to an address that belongs to another module.
    Error(StrFormat("%s The module has no output address in image mode %d. Slot No: %d. Func: %s", P(),
                    d.outputMode, module, "WriteOutput"));
    return 0;
  }
  // Never past the module's own place: uncompressed it owns whole bytes, so
  // the caller's bytes go out whole; compressed its neighbour starts right
  // behind its last bit.
  const bool compressed = d.wordAddressing != 0 && d.outputMode == 1;
  // Example: with 10 output bits a module owns 16 coils uncompressed and 10 compressed, so a
  // 2-byte write sends 16 or 10 bits.
  const unsigned own = compressed ? m->totalOutputBits : 8u * ((m->totalOutputBits + 7u) / 8u);
  const unsigned bits = std::min<unsigned>(static_cast<unsigned>(length) * 8, own);
  // The module's first coil is its bit base plus the bit position of its place in the image.
  const int coil = a.bitBase + 8 * a.position.byte + a.position.bit;
  const int r = WriteCoils(static_cast<uint16_t>(coil), src, bits);
  if (r != 1) {
    Failed(0, r, StrFormat("%s Cannot write. Output. Target IO: %d. ErrCode: %d. Desc: %s", P(), module, r,
                           Desc(r).c_str()));
  } else if (length > m->outputSize) {
    // Data beyond the module would land in its neighbour's coils: cut, and
    // said so, as the caller's result alone reads as a full write.
    Error(StrFormat("%s Output data longer than the module is cut. Target IO: %d. Length: %d bytes. Written: %u bits. "
                    "Func: %s",
                    P(), module, length, bits, "WriteOutput"));
  }
  return r;
}

// Each requested side is read only when the device record has a register named for it. The
// function always returns 1, because failures and invalid values are only logged.
int OnlineIo::GetAssignProcessImgMode(bool input, bool output) {
  DeviceRecord& d = *c_.device;
  auto readMode = [&](const char* key, bool isInput) {
    const SpecialRegister* reg = d.Special(key);
    if (!reg) return;
    uint8_t value[2] = {};
    const int r = ReadBlock(kFcReadInputRegisters, reg->address, 2, value, true);
    const char* name = isInput ? "Input" : "Output";
    const uint32_t what = FailureKey(FailureArea::kCommInit, reg->address);
    if (r != 1) {
      Failed(what, r, StrFormat("%s Cannot read. %s ImgMode. Key: %s. ErrCode: %d. Desc: %s", P(), name,
                                reg->name.c_str(), r, Desc(r).c_str()));
      return;
    }
    Succeeded(what);
    // After ReadBlock's swap, value[0] is the low byte.
    const int mode = value[0] | value[1] << 8;
    if (isInput ? !IsValidInputMode(mode) : !IsValidOutputMode(mode)) {
      Error(StrFormat("%s [Bug] %sImgMode from online is invalid. Value: %d. Func: %s.", P(), name, mode,
                      "GetAssignProcessImgMode"));
      return;
    }
    // The lock covers only the compare and the store, so no exchange ever runs while it is held.
    std::lock_guard<std::mutex> guard(*c_.imageLock);
    uint16_t& stored = isInput ? d.inputMode : d.outputMode;
    // An unchanged mode is neither logged nor stored again.
    if (stored == mode) return;
    c_.log(DRV_LOG_GENERAL, StrFormat("%s %s image mode is changed. Old:%d. New:%d. Func: %s.", P(), name, stored, mode,
                                      "GetAssignProcessImgMode"));
    stored = static_cast<uint16_t>(mode);
  };
  if (input) readMode("InputMode", true);
  if (output) readMode("OutputMode", false);
  return 1;
}

}  // namespace tessivar
