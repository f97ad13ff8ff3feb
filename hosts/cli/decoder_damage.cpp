/*
 * Collects the time stamps of packets whose decoding logs an error. A DecoderDamage registers
 * itself under its owner for as long as it lives; NoteLog finds it through the decoder's `opaque`
 * and adds the stamp, and Take hands the list over and leaves it empty.
 */
#include "decoder_damage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <map>

namespace {

// Every watch, by the owner its decoders name as their opaque.
std::mutex& WatchesMutex() {
    static std::mutex m;
    return m;
}
std::map<const void*, DecoderDamage*>& Watches() {
    static std::map<const void*, DecoderDamage*> w;
    return w;
}

}  // namespace

DecoderDamage::DecoderDamage(const void* owner) : owner_(owner) {
    std::lock_guard<std::mutex> lock(WatchesMutex());
    Watches()[owner_] = this;
}

DecoderDamage::~DecoderDamage() {
    std::lock_guard<std::mutex> lock(WatchesMutex());
    Watches().erase(owner_);
}

std::vector<int64_t> DecoderDamage::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> taken;
    taken.swap(damaged_);
    return taken;
}

void DecoderDamage::NoteLog(void* object, int level) {
    if (!object || level > AV_LOG_ERROR) return;
    // Comparing the AVClass pointer first is what allows the cast below: only an object of the
    // codec class is an AVCodecContext.
    if (*static_cast<const AVClass* const*>(object) != avcodec_get_class()) return;
    const AVCodecContext* c = static_cast<const AVCodecContext*>(object);
    if (!c->codec || !av_codec_is_decoder(c->codec) || c->codec_type != AVMEDIA_TYPE_VIDEO) return;
    std::lock_guard<std::mutex> lock(WatchesMutex());
    const auto w = Watches().find(c->opaque);
    if (w == Watches().end()) return;
    DecoderDamage& d = *w->second;
    // The map's lock is still held, so the destructor cannot remove this watch meanwhile.
    std::lock_guard<std::mutex> own(d.mutex_);
    // A damaged picture often gives several reports: each packet once.
    if (std::find(d.damaged_.begin(), d.damaged_.end(), c->reordered_opaque) == d.damaged_.end())
        d.damaged_.push_back(c->reordered_opaque);
}
