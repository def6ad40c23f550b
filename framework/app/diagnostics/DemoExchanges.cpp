/*
 * Each outside-data request goes through a demo channel. With no channel, or one that neither
 * plays nor records, the live source answers. While recording, the live answer is also written as
 * a record for the current update. While playing, the pending record for that update is read
 * instead, once TakeDue has matched its code. Buffers, booleans, strings and tagged events all
 * share the sync record kind, so DemoTakeEvent puts the read position back when the pending sync
 * record is not its tag.
 */
#include "framework/app/diagnostics/DemoExchanges.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace Vant {

namespace {

// True with no channel, or with one that is neither playing nor recording: the cases where the
// demo is neither read nor written.
bool Live(const DemoChannel* demo) { return !demo || (!demo->playing && !demo->recording); }

// The pending record of this update when it carries the code; taken.
bool TakeDue(DemoChannel* demo, int code) {
    DemoReader* r = demo->reader;
    // Fails without taking anything when there is no reader, playback is past its end, no record
    // belongs to this update, or the pending record carries another code; that record stays for
    // the call that matches it.
    if (!r || demo->pastEnd || !r->ReadRecordHeader(demo->updateNum) || r->PendingCode() != code) return false;
    r->TakeRecord();
    return true;
}

bool ReadFileBytes(const std::string& name, std::vector<uint8_t>* out) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file reads as success with no bytes; only a stream error after opening fails.
    return !in.bad();
}

}  // namespace

bool DemoRegistryRead(DemoChannel* demo, const LiveRegistryRead& live, uint32_t* type, void* data, uint32_t* size) {
    std::vector<uint8_t> bytes;
    uint32_t t = 0;
    bool ok;
    if (demo && demo->playing) {
        if (!TakeDue(demo, DEMO_REGISTRY_READ) || !demo->reader->ReadRegistryRead(&ok, &t, &bytes)) return false;
    } else {
        ok = live(&t, &bytes);
        if (demo && demo->recording && demo->writer)
            demo->writer->WriteRegistryRead(demo->updateNum, ok, t, bytes.data(), uint32_t(bytes.size()));
    }
    // A value larger than the caller's *size fails before any copy and leaves *size as it was:
    // with *size 4 and 8 recorded bytes the call returns false. On success *size becomes the real
    // length.
    if (!ok || bytes.size() > *size) return false;
    if (type) *type = t;
    if (data && !bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return true;
}

bool DemoRegistryWrite(DemoChannel* demo, const std::function<bool()>& live) {
    if (demo && demo->playing) {
        // Once playback is past the demo's end, writes count as succeeded without reading
        // anything.
        if (demo->pastEnd) return true;
        return TakeDue(demo, DEMO_REGISTRY_WRITE) && demo->reader->ReadFlag();
    }
    const bool ok = live();
    if (demo && demo->recording && demo->writer) demo->writer->WriteRegistryWrite(demo->updateNum, ok);
    return ok;
}

bool DemoReadBufferFromFile(DemoChannel* demo, const std::string& name, Buffer* buffer, bool bypass) {
    std::vector<uint8_t> bytes;
    bool ok;
    if (!bypass && demo && demo->playing) {
        if (!TakeDue(demo, DEMO_FILE_READ) || !demo->reader->ReadFileRead(&ok, &bytes)) return false;
    } else {
        ok = ReadFileBytes(name, &bytes);
        if (!bypass && !Live(demo) && demo->writer) demo->writer->WriteFileRead(demo->updateNum, ok, bytes);
    }
    if (!ok) return false;
    buffer->Clear();
    buffer->SetData(bytes.data(), int(bytes.size()));
    return true;
}

void DemoSyncDataBuffer(DemoChannel* demo, Buffer* buffer) {
    if (Live(demo)) return;
    if (demo->playing) {
        std::vector<uint8_t> bytes;
        if (!TakeDue(demo, DEMO_SYNC) || !demo->reader->ReadBlock(&bytes)) return;
        buffer->Clear();
        buffer->SetData(bytes.data(), int(bytes.size()));
        return;
    }
    if (!demo->writer) return;
    demo->writer->WriteSyncBuffer(
        demo->updateNum, std::vector<uint8_t>(buffer->mData.begin(), buffer->mData.begin() + buffer->GetDataLen()));
}

void DemoSyncBool(DemoChannel* demo, bool* value) {
    Buffer b;
    b.WriteBoolean(*value);
    DemoSyncDataBuffer(demo, &b);
    *value = b.ReadBoolean();
}

void DemoSyncString(DemoChannel* demo, std::string* value) {
    Buffer b;
    b.WriteString(*value);
    DemoSyncDataBuffer(demo, &b);
    *value = b.ReadString();
}

namespace {
std::vector<uint8_t> EventBytes(const std::string& tag) {
    Buffer b;
    b.WriteString(tag);
    return std::vector<uint8_t>(b.mData.begin(), b.mData.begin() + b.GetDataLen());
}
}  // namespace

void DemoRecordEvent(DemoChannel* demo, const std::string& tag) {
    if (demo && demo->recording && demo->writer) demo->writer->WriteSyncBuffer(demo->updateNum, EventBytes(tag));
}

bool DemoTakeEvent(DemoChannel* demo, const std::string& tag) {
    if (!demo || !demo->playing || demo->pastEnd || !demo->reader || !demo->buffer) return false;
    DemoReader* r = demo->reader;
    if (!r->ReadRecordHeader(demo->updateNum) || r->PendingCode() != DEMO_SYNC) return false;
    // Read the payload to see whose it is; another's is left as it was.
    const int payload = demo->buffer->mReadBitPos;
    std::vector<uint8_t> bytes;
    if (r->ReadBlock(&bytes) && bytes == EventBytes(tag)) {
        r->TakeRecord();
        return true;
    }
    demo->buffer->mReadBitPos = payload;
    return false;
}

}  // namespace Vant
