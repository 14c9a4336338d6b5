/*
 * ModbusDriver keeps one instance's channel settings and device records, lays each device's module
 * list out into zero-filled process images, and answers reads, writes and diagnostic commands.
 * While the owning instance is stopped, each online operation creates and opens a channel of its
 * own (OpenPrivateChannel, WithPrivateChannel), hands an OnlineIo to a callback and then closes
 * and deletes the channel. While the instance runs, reads are copied from the images (ReadRunning)
 * and writes are queued under queueLock_ for the monitoring cycle. imageLock_ guards the images,
 * device states and modes shared with that cycle. The channel object of the current comm type
 * lives in tcpChannel_ or serialChannel_, made by CreateChannel and destroyed by CloseChannel.
 */
#include "driver/modbus_driver.h"

#include <cstring>
#include <new>

#include "common/Utility.h"
#include "driver/address_map.h"
#include "driver/driver_instance.h"
#include "driver/driver_library.h"
#include "driver/driver_utils.h"
#include "driver/online_io.h"
#include "driver/records.h"
#include "driver/result_codes.h"
#include "driver/window_host.h"

namespace tessivar {

ModbusDriver::ModbusDriver(DriverInstance& owner) : owner_(owner) {}

ModbusDriver::~ModbusDriver() = default;

// Returns 1 when ParseChannelProperty accepts the text; otherwise logs the parser's refusal and
// returns 0. The parser writes straight into commType_ and both settings blocks.
int ModbusDriver::SetChannelProperty(const std::string& text) {
  const ChannelPropertyResult r = ParseChannelProperty(text, &commType_, &tcpSetting_, &serialSetting_);
  if (!r.accepted) {
    owner_.Log(DRV_LOG_ERROR, r.refusal);
    return 0;
  }
  return 1;
}

DeviceRecord* ModbusDriver::FindDevice(const std::string& key) {
  auto it = devices_.find(key);
  return it == devices_.end() ? nullptr : &it->second;
}

// TCP and UDP channels log without a prefix; a serial channel on port 3 with a device at node 5
// gives "[Port:3, Node:5]".
std::string ModbusDriver::PrefixOf(const DeviceRecord& device) const {
  if (!IsSerialCommType(commType_)) return {};
  return StrFormat("[Port:%d, Node:%d]", serialSetting_.comPort, device.node);
}

// The text is parsed before the lock is taken, so a refused text changes no record. An existing
// key is needed unless isNew; a missing one returns kDrvBadDevice.
int ModbusDriver::SetDeviceProperty(const std::string& key, const std::string& deviceName, const std::string& text,
                                    bool isNew) {
  const DevicePropertyFields fields = ParseDeviceProperty(text, IsTcp());
  if (!fields.accepted) {
    owner_.Log(DRV_LOG_ERROR, fields.refusal);
    return 0;
  }
  std::lock_guard<std::mutex> guard(imageLock_);
  if (isNew) {
    // Assigning a fresh record replaces any record already under the key, dropping its modules and
    // images.
    devices_[key] = NewDeviceRecord(deviceName);
  } else if (!FindDevice(key)) {
    return kDrvBadDevice;
  }
  // The record exists here by either branch, so operator[] inserts nothing.
  DeviceRecord& d = devices_[key];
  d.model = deviceName;
  d.name = deviceName;
  d.productCode = fields.productCode;
  d.node = fields.node;
  // The last device set decides the station of the channel.
  if (IsTcp()) {
    tcpSetting_.unitId = fields.node;
  } else {
    serialSetting_.slaveAddress = fields.node;
  }
  return 1;
}

// An unknown key is ignored without a log line. The prefix is taken before erase because the
// record is gone afterwards.
void ModbusDriver::RemoveDevice(const std::string& key, const std::string& deviceName) {
  std::lock_guard<std::mutex> guard(imageLock_);
  auto it = devices_.find(key);
  if (it == devices_.end()) return;
  const std::string prefix = PrefixOf(it->second);
  devices_.erase(it);
  owner_.Log(DRV_LOG_GENERAL,
             StrFormat("%s Device instance is removed. Name: %s.", prefix.c_str(), deviceName.c_str()));
}

// Works in two passes over the same entries. The first parses every non-adapter line, and a bad
// line returns 0 with the device unchanged. The second, under the image lock, rebuilds the module
// list, the address assignment and the image sizes. Unknown keys return kDrvBadDevice.
int ModbusDriver::SetModuleList(const std::string& key, const ModuleListEntry* entries, int count) {
  DeviceRecord* d = FindDevice(key);
  if (!d) return kDrvBadDevice;
  const std::string prefix = PrefixOf(*d);
  auto text = [](const char* t) { return std::string(t ? t : ""); };

  // Every module line is checked before anything changes: a list that
  // cannot be laid out leaves the device as it was.
  std::vector<ModuleRecord> modules;
  for (int i = 0; i < count; ++i) {
    const ModuleListEntry& e = entries[i];
    // Entries tagged "NA" describe the adapter itself and carry no module line.
    if (EqualsNoCase(text(e.typeTag), "NA")) continue;
    ModuleRecord m;
    std::string reason;
    if (!ParseModuleLine(text(e.moduleLine), &m, &reason)) {
      owner_.Log(DRV_LOG_ERROR,
                 StrFormat("%s Invalid module line. Contact the dealer. Module: %s. Reason: %s. Line: %s.",
                           prefix.c_str(), text(e.label).c_str(), reason.c_str(), text(e.moduleLine).c_str()));
      return 0;
    }
    m.productCode = e.productCode;
    m.label = text(e.label);
    m.paraLength = e.paraLength;
    m.inputSize = e.inputSize;
    m.outputSize = e.outputSize;
    modules.push_back(std::move(m));
  }

  std::lock_guard<std::mutex> guard(imageLock_);
  d->modules.clear();
  for (auto& image : d->images) image.clear();
  size_t module = 0;
  // Parameter offsets start after the adapter's parameter block. An "NA" entry restarts them at
  // its own paraLength. With an adapter paraLength of 4 and modules of 2 and 6, the modules get
  // offsets 4 and 6.
  int paraOffset = d->adapterPara;
  for (int i = 0; i < count; ++i) {
    const ModuleListEntry& e = entries[i];
    if (EqualsNoCase(text(e.typeTag), "NA")) {
      d->productCode = e.productCode;
      d->name = text(e.label);
      d->adapterPara = e.paraLength;
      d->adapterInput = e.inputSize;
      d->adapterOutput = e.outputSize;
      paraOffset = d->adapterPara;
      // A bad Init-CommBlock is only logged. The list is still applied.
      if (!ParseInitCommBlock(*d, text(e.initCommBlock)))
        owner_.Log(DRV_LOG_ERROR, StrFormat("%s Invalid Init-CommBlock. Contact the dealer. Block: %s.", prefix.c_str(),
                                            text(e.initCommBlock).c_str()));
      continue;
    }
    // The module index follows the parse order, since both passes skip exactly the same "NA"
    // entries.
    ModuleRecord& m = modules[module++];
    m.paraOffset = paraOffset;
    paraOffset += m.paraLength;
    d->modules.push_back(m);
  }
  AssignAddresses(*d, prefix, [this](const std::string& line) { owner_.Log(DRV_LOG_ERROR, line); });

  // Positions 0, 3 and 4 start from the adapter's parameter, input and output sizes, and the
  // module sizes are added on. An adapterInput of 2 with module inputs of 4 and 8 gives a 14-byte
  // input image. The CommInit length is the sum of its special registers.
  size_t lengths[kImageKinds] = {d->adapterPara, 0, 0, d->adapterInput, d->adapterOutput};
  for (const SpecialRegister& r : d->commInit) lengths[DRV_IMAGE_COMMINIT] += r.size;
  for (const ModuleRecord& m : d->modules) {
    lengths[DRV_IMAGE_PARA] += m.paraLength;
    lengths[DRV_IMAGE_INPUT] += m.inputSize;
    lengths[DRV_IMAGE_OUTPUT] += m.outputSize;
  }
  // Every image is refilled with zeros, so values from before this layout never survive it.
  for (size_t k = 0; k < kImageKinds; ++k) d->images[k].assign(lengths[k], 0);
  return 1;
}

int ModbusDriver::SetProcessImgMode(const std::string& key, int inputMode, int outputMode) {
  DeviceRecord* d = FindDevice(key);
  if (!d) return kDrvBadDevice;
  // Stored as given: a mode outside the tables is refused where it would be
  // used (the address map, the module reads and writes) and gives the
  // monitoring cycle no image length, so nothing is read for it.
  std::lock_guard<std::mutex> guard(imageLock_);
  d->inputMode = static_cast<uint16_t>(inputMode);
  d->outputMode = static_cast<uint16_t>(outputMode);
  return 1;
}

void ModbusDriver::LogUnknownDevice(const char* function) {
  owner_.Log(DRV_LOG_ERROR, StrFormat("%s. Func: %s", ErrorText(kDrvBadDevice).c_str(), function));
}

// With cycle set, the OnlineIo also records failures in the device and asks whether the instance
// has stopped. Every callback captures this, so the OnlineIo must not outlive the driver.
OnlineIo ModbusDriver::MakeIo(DeviceRecord& device, Modbus* channel, bool cycle) {
  OnlineIo::Context c;
  if (cycle) {
    c.failures = &device.failuresLogged;
    c.stopping = [this] { return !owner_.IsRunning(); };
  }
  c.channel = channel;
  c.device = &device;
  c.commType = commType_;
  c.prefix = PrefixOf(device);
  c.log = [this](int level, const std::string& line) { owner_.Log(level, line); };
  c.errorText = [this](int code) { return owner_.VUSK_GetErrStr(code); };
  c.imageLock = &imageLock_;
  return OnlineIo(std::move(c));
}

// GetChannel(1) first closes and deletes any existing channel object, so each operation works on a
// new one.
Modbus* ModbusDriver::OpenPrivateChannel(const DeviceRecord& device, const char* operation, int* failure) {
  GetChannel(1);
  Modbus* channel = CreateChannel(operation);
  if (!channel) {
    *failure = kDrvNoInstance;
    return nullptr;
  }
  // A failed open is logged with the channel's own error text, and the object is deleted again.
  // The caller then gets 0 as its failure code.
  const int opened = OpenChannelObject(*channel, 0, 0);
  if (opened != 1) {
    owner_.Log(DRV_LOG_ERROR, StrFormat("%s Open connection is failed. Because %s Func: %s", PrefixOf(device).c_str(),
                                        channel->ErrorText(opened).c_str(), operation));
    CloseChannel(1);
    *failure = 0;
    return nullptr;
  }
  return channel;
}

void ModbusDriver::LogNoChannel(const DeviceRecord& device, const char* operation) {
  owner_.Log(DRV_LOG_ERROR, StrFormat("%s %s. Func: %s", PrefixOf(device).c_str(), ErrorText(kDrvNoInstance).c_str(),
                                      operation));
}

// The channel is closed and deleted whether fn returns or throws, and an exception is passed on
// afterwards. The reopen callback and the OnlineIo are used only within this call.
int ModbusDriver::WithPrivateChannel(DeviceRecord& device, const char* operation,
                                     const std::function<int(OnlineIo&)>& fn) {
  int failure = 0;
  Modbus* channel = OpenPrivateChannel(device, operation, &failure);
  if (!channel) return failure;
  OnlineIo io = MakeIo(device, channel);
  // The stopped road's channel is its own: a connection the master closed
  // on a mismatching reply is opened again for the rest of the walk.
  io.SetReopen([this, channel] { return OpenChannelObject(*channel, 0, 0); });
  int r = 0;
  try {
    r = fn(io);
  } catch (...) {
    CloseChannel(1);
    throw;
  }
  CloseChannel(1);
  return r;
}

// Runs entirely under the image lock, because the monitoring cycle stores into the same records.
int ModbusDriver::ReadRunning(DeviceRecord& d, int module, int kind, uint8_t* dst) {
  std::lock_guard<std::mutex> guard(imageLock_);
  if (kind == DRV_IMAGE_STATUS) {
    // Writes dropped since the last status read show as a lost connection
    // once, even when the device answers again by now; an image that can no
    // longer be read and a write the device refused show as long as they
    // stand.
    const bool failing = d.writesPurged || d.failedReads != 0 || !d.refusedWrites.empty();
    // The state goes out little-endian in the first two bytes: state 0x0102 gives 0x02 then 0x01.
    const int state = failing ? static_cast<int>(kDeviceLost) : d.state;
    d.writesPurged = false;
    dst[0] = static_cast<uint8_t>(state & 0xFF);
    dst[1] = static_cast<uint8_t>((state >> 8) & 0xFF);
    const std::vector<uint8_t>& comm = d.images[DRV_IMAGE_COMMINIT];
    // Bytes 2 and 3 copy the status word from the CommInit image only when its offset lies inside
    // that image; otherwise they are left as the caller had them.
    if (d.statusOffset >= 0 && static_cast<size_t>(d.statusOffset) + 2 <= comm.size()) {
      dst[2] = comm[static_cast<size_t>(d.statusOffset)];
      dst[3] = comm[static_cast<size_t>(d.statusOffset) + 1];
      // Without a field-power register the top bit of that byte is cleared.
      if (d.fieldPowerOffset < 0) dst[2] = static_cast<uint8_t>(dst[2] & 0x7F);
    }
    return 1;
  }
  // An image this run has not read from the device yet holds nothing the
  // caller may take for the device's values.
  if (kind != kImageNone && !(d.validImages & (1u << kind))) return 0;
  const std::vector<uint8_t>& image = d.images[static_cast<size_t>(kind)];
  // The part the selector names, so that a caller's buffer for one module
  // is never filled with the whole image.
  size_t offset = 0;
  size_t length = image.size();
  // A negative module selects the whole image. Module 0 selects the adapter's share at offset 0.
  // Module n of 1 or more selects the module whose commNumber is n, after the adapter and all
  // modules listed before it. With an adapter input of 2 and modules of 4 (comm 1) and 8 (comm 2),
  // module 2 reads 8 bytes at offset 6.
  if (module >= 0 && (kind == DRV_IMAGE_PARA || kind == DRV_IMAGE_INPUT || kind == DRV_IMAGE_OUTPUT)) {
    auto sizeOf = [kind](uint16_t para, uint16_t in, uint16_t out) -> size_t {
      return kind == DRV_IMAGE_PARA ? para : (kind == DRV_IMAGE_INPUT ? in : out);
    };
    offset = 0;
    length = sizeOf(d.adapterPara, d.adapterInput, d.adapterOutput);
    if (module >= 1) {
      bool found = false;
      offset = length;
      for (const ModuleRecord& m : d.modules) {
        const size_t size = sizeOf(m.paraLength, m.inputSize, m.outputSize);
        if (m.commNumber == module) {
          length = size;
          found = true;
          break;
        }
        offset += size;
      }
      if (!found) {
        owner_.Log(DRV_LOG_ERROR, StrFormat("%s Cannot find the module. lModID: %d. Func: %s", PrefixOf(d).c_str(),
                                            module, "VUSK_Read"));
        return 0;
      }
    }
  }
  // A selection beyond the image, such as a stale layout, returns 0 without a log line and copies
  // nothing.
  if (offset + length > image.size()) return 0;
  if (length > 0) std::memcpy(dst, image.data() + offset, length);
  return 1;
}

bool ModbusDriver::RefusedOffline() {
  if (commType_ != kCommOffline) return false;
  owner_.Log(DRV_LOG_ERROR, "Communication drive does not supprt online functions");
  return true;
}

// No buffer size is passed, so the caller's buffer must hold the whole selected part. An unknown
// key returns kDrvBadDevice. The "none" and status kinds are accepted only while the instance
// runs.
int ModbusDriver::Read(const std::string& key, int module, int kind, void* destination) {
  if (RefusedOffline()) return 0;
  DeviceRecord* d = FindDevice(key);
  if (!d) {
    LogUnknownDevice("VUSK_Read");
    return kDrvBadDevice;
  }
  const std::string prefix = PrefixOf(*d);
  auto* dst = static_cast<uint8_t*>(destination);
  const bool running = owner_.IsRunning();
  const bool known = kind == DRV_IMAGE_PARA || kind == DRV_IMAGE_COMMINIT || kind == DRV_IMAGE_INPUT ||
                     kind == DRV_IMAGE_OUTPUT || (running && (kind == kImageNone || kind == DRV_IMAGE_STATUS));
  if (!known || !dst) {
    owner_.Log(DRV_LOG_ERROR, StrFormat("%s Unsupport argument. Src: %d. Func: %s", prefix.c_str(), kind, "VUSK_Read"));
    return 0;
  }
  // When the instance is stopped, every kind reads from the device over a private channel. The
  // default branch can only be the output kind, because the check above admits nothing else.
  if (running) return ReadRunning(*d, module, kind, dst);
  switch (kind) {
    case DRV_IMAGE_COMMINIT:
      return WithPrivateChannel(*d, "ReadCommInit", [&](OnlineIo& io) { return io.ReadCommInit(module, dst, false); });
    case DRV_IMAGE_PARA:
      return WithPrivateChannel(*d, "ReadParas", [&](OnlineIo& io) { return io.ReadParas(module, dst); });
    case DRV_IMAGE_INPUT:
      return WithPrivateChannel(*d, "ReadInput", [&](OnlineIo& io) { return io.ReadInput(module, dst); });
    default:
      return WithPrivateChannel(*d, "ReadOutput", [&](OnlineIo& io) { return io.ReadOutput(module, dst); });
  }
}

// The flag argument is ignored. Failures return 0, including an unknown key.
int ModbusDriver::WriteByte(const std::string& key, int module, int kind, const void* source, int /*flag*/,
                            int length) {
  if (RefusedOffline()) return 0;
  const bool running = owner_.IsRunning();
  if (running && kind == DRV_IMAGE_COMMINIT) {
    owner_.Log(DRV_LOG_ERROR, "Cannot CommInit data during monitoring.");
    return 0;
  }
  DeviceRecord* d = FindDevice(key);
  if (!d) {
    LogUnknownDevice("VUSK_WriteByte");
    return 0;
  }
  const std::string prefix = PrefixOf(*d);
  const auto* src = static_cast<const uint8_t*>(source);
  const bool known = kind == DRV_IMAGE_PARA || kind == DRV_IMAGE_OUTPUT || kind == DRV_IMAGE_COMMINIT;
  if (!known || !src || length <= 0) {
    owner_.Log(DRV_LOG_ERROR,
               StrFormat("%s Unsupport argument. Src: %d. Func: %s", prefix.c_str(), kind, "VUSK_WriteByte"));
    return 0;
  }
  // While the instance runs, a write is accepted only for a device in the running state. The
  // source bytes are copied into the request, so the caller's buffer may be reused at once.
  if (running) {
    bool runs = false;
    {
      std::lock_guard<std::mutex> guard(imageLock_);
      // The state is read under the image lock because the monitoring cycle sets it.
      runs = d->state == kDeviceRunning;
    }
    if (!runs) {
      // The first refusal of a loss is told now; the rest are counted in
      // one line when the device runs again, not one for every write.
      DropWrites(*d, 1);
      return 0;
    }
    WriteRequest request;
    request.key = key;
    request.module = module;
    request.kind = kind;
    request.data.assign(src, src + length);
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      // At kMaxQueuedWrites (256) waiting requests a new write is refused and logged, not queued.
      if (queue_.size() >= kMaxQueuedWrites) {
        owner_.Log(DRV_LOG_ERROR, StrFormat("%s Cannot write because too many writes wait for the device. Queued: %d.",
                                            prefix.c_str(), static_cast<int>(queue_.size())));
        return 0;
      }
      queue_.push_back(std::move(request));
    }
    // The cycle is signalled only after the queue lock has been released.
    owner_.SignalWrite(key);
    return 1;
  }
  // Parameter and CommInit blocks are as long as the device's records say,
  // whatever the caller passed: a shorter source is padded with zeros rather
  // than read past its end.
  std::vector<uint8_t> padded;
  // A module paraLength of 8 with a 5-byte source gives 8 bytes: the caller's 5, then 3 zeros. A
  // module number that matches no module falls back to the adapter's paraLength.
  if (kind == DRV_IMAGE_PARA || kind == DRV_IMAGE_COMMINIT) {
    size_t needed = d->images[DRV_IMAGE_COMMINIT].size();
    if (kind == DRV_IMAGE_PARA) {
      const ModuleRecord* m = module >= 1 ? d->ModuleByCommNumber(module) : nullptr;
      needed = m ? m->paraLength : d->adapterPara;
    }
    if (static_cast<size_t>(length) < needed) {
      padded.assign(needed, 0);
      std::memcpy(padded.data(), src, static_cast<size_t>(length));
      src = padded.data();
    }
  }
  switch (kind) {
    case DRV_IMAGE_PARA:
      return WithPrivateChannel(*d, "WriteParas", [&](OnlineIo& io) { return io.WriteParas(module, src); });
    case DRV_IMAGE_OUTPUT:
      return WithPrivateChannel(*d, "WriteOutput", [&](OnlineIo& io) {
        io.GetAssignProcessImgMode(false, true);
        return io.WriteOutput(module, src, length);
      });
    default:
      return WithPrivateChannel(*d, "WriteCommInit", [&](OnlineIo& io) { return io.WriteCommInit(src); });
  }
}

int ModbusDriver::SendSpecialCmd(const std::string& key, int command) {
  // An Offline channel has no port: a serial master would open COM1.
  if (RefusedOffline()) return 0;
  DeviceRecord* d = FindDevice(key);
  if (!d) {
    LogUnknownDevice("VUSK_SendSpecialCmd");
    return 0;
  }
  // Only restart and clearing the counters exist; nothing is sent for any
  // other command.
  if (command != kCmdRestartComm && command != kCmdClearCounters) return 0;
  const std::string prefix = PrefixOf(*d);
  int failure = 0;
  // The driver's shared channel object is replaced by a private one for this command.
  Modbus* channel = OpenPrivateChannel(*d, "VUSK_SendSpecialCmd", &failure);
  if (!channel) {
    // A failed open has already been logged, so only a missing channel object adds a line here.
    if (failure == kDrvNoInstance) LogNoChannel(*d, "VUSK_SendSpecialCmd");
    return 0;
  }
  // The node goes out as its low 8 bits. DiagCmd's result is returned as is, and anything other
  // than 1 is logged with its text.
  const int r = channel->DiagCmd(static_cast<uint8_t>(d->node), command);
  if (r != 1)
    owner_.Log(DRV_LOG_ERROR, StrFormat("%s DiagCmd is fail. ErrCode: %d. ErrDesc: %s", prefix.c_str(), r,
                                        owner_.VUSK_GetErrStr(r).c_str()));
  CloseChannel(1);
  return r;
}

// Returns null for an unknown key. The caller releases the map with FreeAddressMapInfo, as
// ShowAddresMap does.
AddressMapInfo* ModbusDriver::GetAddresMap(const std::string& key, int slot) {
  DeviceRecord* d = FindDevice(key);
  if (!d) return nullptr;
  const std::string prefix = PrefixOf(*d);
  // The modes may be rewritten by the monitoring cycle meanwhile.
  std::lock_guard<std::mutex> guard(imageLock_);
  return BuildAddressMap(*d, slot, prefix, [this](const std::string& line) { owner_.Log(DRV_LOG_ERROR, line); });
}

// Returns 1 in every case, including an unknown key. The map is freed whether the window callback
// returns or throws.
int ModbusDriver::ShowAddresMap(const std::string& key, int slot, int16_t* inputMode, int16_t* outputMode) {
  if (!FindDevice(key)) {
    LogUnknownDevice("VUSK_ShowAddresMap");
    return 1;
  }
  // The modes are stored as drvSetProcessImgMode stores them; the caller's
  // values are only read.
  if (inputMode && outputMode) SetProcessImgMode(key, *inputMode, *outputMode);
  AddressMapInfo* map = GetAddresMap(key, slot);
  std::string inputText, outputText;
  {
    std::lock_guard<std::mutex> guard(imageLock_);
    if (const DeviceRecord* d = FindDevice(key)) {
      // The mode texts are read back under the lock, because SetProcessImgMode may just have
      // changed the modes.
      inputText = InputModeText(d->inputMode);
      outputText = OutputModeText(d->outputMode);
    }
  }
  const windows::WindowHost& host = windows::GetWindowHost();
  try {
    // With no address-map window registered, nothing is shown but the map is still built and
    // freed.
    if (host.showAddressMap) host.showAddressMap(map, inputText, outputText);
  } catch (...) {
    FreeAddressMapInfo(map);
    throw;
  }
  FreeAddressMapInfo(map);
  return 1;
}

int ModbusDriver::ShowProtocolComm() {
  const windows::WindowHost& host = windows::GetWindowHost();
  // The messenger is given the driver library's directory; without a registered callback nothing
  // happens.
  if (host.showMessenger) host.showMessenger(DriverLibrary::Get().Directory());
  return 1;
}

// A state for an unknown key is dropped without a log line.
void ModbusDriver::SetDeviceState(const std::string& key, int state) {
  std::lock_guard<std::mutex> guard(imageLock_);
  if (DeviceRecord* d = FindDevice(key)) d->state = state;
}

std::string ModbusDriver::DeviceLogPrefix(const std::string& key) {
  const DeviceRecord* d = FindDevice(key);
  return d ? PrefixOf(*d) : std::string();
}

// The driver's own table is tried first. Otherwise the current channel object supplies the text,
// and with no channel object the generic text is returned.
std::string ModbusDriver::ErrorText(int code) {
  std::string text;
  if (DriverObjectTableText(code, text)) return text;
  // The channel's own texts name the exception code of its last reply
  // (-8015).
  Modbus* channel = GetChannel(0);
  return channel ? channel->ErrorText(code) : "Undefined Error happens.";
}

// Passing a null out only tests whether the key exists.
bool ModbusDriver::Device(const std::string& key, DeviceRecord* out) {
  std::lock_guard<std::mutex> guard(imageLock_);
  const DeviceRecord* d = FindDevice(key);
  if (!d) return false;
  if (out) *out = *d;
  return true;
}

// With close set to 1, CloseChannel resets the pointer of this comm type first, so the result is
// then always null.
Modbus* ModbusDriver::GetChannel(int close) {
  if (close == 1) CloseChannel(1);
  if (IsTcp()) return tcpChannel_.get();
  return serialChannel_.get();
}

// The nothrow new yields null instead of throwing, which gives the logged "Out of Memory" path.
// reset destroys any earlier object of the same kind.
Modbus* ModbusDriver::CreateChannel(const char* function) {
  Modbus* channel = nullptr;
  if (IsTcp()) {
    tcpChannel_.reset(new (std::nothrow) CModbusTCP());
    channel = tcpChannel_.get();
  } else {
    serialChannel_.reset(new (std::nothrow) ModbusSerial());
    channel = serialChannel_.get();
  }
  if (!channel) {
    owner_.Log(DRV_LOG_ERROR,
               StrFormat("Out of Memory! Cannot open channel. Please, check PC resource. Func: %s", function));
    return nullptr;
  }
  // SetOwner routes the master's log lines and ping results to MasterLog and PingReport.
  channel->SetOwner(this);
  return channel;
}

int ModbusDriver::OpenChannelObject(Modbus& channel, int a, int b) {
  if (IsTcp()) return channel.OpenConnection(tcpSetting_, a, b);
  return channel.OpenConnection(serialSetting_, a, b);
}

// Only the current comm type's object is affected. Its connection is closed and deleted only when
// deleteFlag is 1, but the object is destroyed in every case.
void ModbusDriver::CloseChannel(int deleteFlag) {
  Modbus* channel = IsTcp() ? static_cast<Modbus*>(tcpChannel_.get()) : serialChannel_.get();
  if (channel && deleteFlag == 1) {
    channel->CloseConnection();
    channel->DeleteConnection();
  }
  if (IsTcp()) {
    tcpChannel_.reset();
  } else {
    serialChannel_.reset();
  }
}

void ModbusDriver::MasterLog(int level, const std::string& text) { owner_.Log(level, text); }

// The checks run in order. An answered ping is logged as general information and every other
// result as an error. A missing host is logged without the host string. Unresolved hosts and codes
// below kPingIpStatusBase count as network failures, and any other code is reported as the ping
// library failing to load.
void ModbusDriver::PingReport(const std::string& host, int result) {
  const char* h = host.c_str();
  if (result == kPingAnswered) {
    owner_.Log(DRV_LOG_GENERAL, StrFormat(" Ping test: Success. host: %s", h));
  } else if (result == kPingAnsweredLater) {
    owner_.Log(DRV_LOG_ERROR, StrFormat(" Ping test: Network is unstable. host: %s", h));
  } else if (result == kPingNoHost) {
    owner_.Log(DRV_LOG_ERROR, StrFormat(" Ping test: Failed. Host address is null. Error Code:%d.", result));
  } else if (result == kPingUnresolved || result < kPingIpStatusBase) {
    owner_.Log(DRV_LOG_ERROR,
               StrFormat(" Ping test: Failed. Check network environment. host: %s. Error Code:%d.", h, result));
  } else {
    owner_.Log(DRV_LOG_ERROR,
               StrFormat(" Ping test is unavailable. Cound not load ICMPDLL. host: %s. Error Code:%d.", h, result));
  }
}

}  // namespace tessivar
