/*
 * Plays the phone's end of a WebRTC data channel: builds a pipeline holding one webrtcbin, offers
 * the channel and takes the host's answer through a relay topic. The constructor only sets up
 * GStreamer and the channel; gathering, sealing and storing the offer happen in connect(), which
 * must succeed before send() is of use. The first failure is kept as text, and one left by the
 * constructor makes connect() return at once. GStreamer's callbacks come on its own threads, while
 * connect() blocks its caller by polling webrtcbin's state.
 */
#include "p2p_webrtcbin_phone.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <ctime>
#include <random>
#include <thread>

#include "reach/p2p/signal_envelope.h"
#include "support/ntfy_stand_in.h"

namespace tovrane::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Wall time for sealing and opening envelopes; deadlines use the steady Clock, which a change of
// the system time cannot move.
double wallSeconds() { return static_cast<double>(std::time(nullptr)); }

std::string newSession() {
  std::random_device random;
  char text[40];
  // The layout of a version 4 UUID: 36 characters, so 40 bytes hold it with its terminator. The
  // masks matter because %04X sets only a minimum width: an unmasked 32-bit value could print
  // eight digits and break the layout.
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-8%03X-%08X%04X", random(), random() & 0xffff,
                random() & 0xfff, random() & 0xfff, random(), random() & 0xffff);
  return text;
}

GstBusSyncReply dropMessage(GstBus*, GstMessage* message, gpointer) {
  // Dropped messages are the handler's to free; each one holds its element.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

// Waits for the promise's reply; null without one.
const GstStructure* replyOf(GstPromise* promise) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return nullptr;
  // The structure still belongs to the promise, so a caller must finish reading it before
  // unreferencing the promise.
  return gst_promise_get_reply(promise);
}

std::optional<std::string> sdpText(GstWebRTCSessionDescription* description) {
  if (!description || !description->sdp) return std::nullopt;
  gchar* raw = gst_sdp_message_as_text(description->sdp);
  std::string text = raw;
  g_free(raw);
  return text;
}

// Polls until `done` holds; false at the deadline.
template <typename Predicate>
bool pollUntil(Clock::time_point deadline, Predicate done) {
  // The condition is tested before the clock, so one that already holds succeeds even when the
  // deadline has passed.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

struct WebrtcbinPhone::Gst {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstWebRTCDataChannel* channel = nullptr;
  OnMessage onMessage;

  ~Gst() {
    // Elements must be in the NULL state before their last reference goes, so this comes first.
    // webrtc has no unref of its own because the pipeline owns it once added.
    if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
    if (channel) gst_object_unref(channel);
    if (pipeline) gst_object_unref(pipeline);
  }

  GstWebRTCDataChannelState channelState() const {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    return state;
  }

  bool gatheringComplete() const {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
  }

  bool setDescription(const char* signal, GstWebRTCSessionDescription* description) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, signal, description, promise);
    // A successful set replies without a structure.
    const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    // replyOf() would not do here: its null means no reply, whereas a missing structure after a
    // reply means success.
    const GstStructure* reply = replied ? gst_promise_get_reply(promise) : nullptr;
    const bool ok = replied && !(reply && gst_structure_has_field(reply, "error"));
    gst_promise_unref(promise);
    return ok;
  }

  // Offers the channel and returns the offer with every candidate once gathering is complete.
  std::optional<std::string> offer(Clock::time_point deadline) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
    GstWebRTCSessionDescription* offer = nullptr;
    if (const GstStructure* reply = replyOf(promise);
        reply && gst_structure_has_field(reply, "offer")) {
      // This hands out a copy of the description, which outlives the promise and has to be freed
      // below.
      gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    }
    gst_promise_unref(promise);
    if (!offer) return std::nullopt;
    const bool set = setDescription("set-local-description", offer);
    gst_webrtc_session_description_free(offer);
    // Setting the local description starts the gathering of candidates, so the wait can only come
    // after it.
    if (!set || !pollUntil(deadline, [this] { return gatheringComplete(); })) return std::nullopt;
    GstWebRTCSessionDescription* local = nullptr;
    // Read again from webrtcbin, because the description made by create-offer predates the
    // gathered candidates.
    g_object_get(webrtc, "local-description", &local, nullptr);
    auto text = sdpText(local);
    if (local) gst_webrtc_session_description_free(local);
    return text;
  }
};

WebrtcbinPhone::WebrtcbinPhone(test::NtfyStandIn& relay, const std::string& secret,
                               OnMessage onMessage)
    : relay_(relay), secret_(secret), gst_(std::make_unique<Gst>()), session_(newSession()) {
  gst_->onMessage = std::move(onMessage);
  if (!gst_init_check(nullptr, nullptr, nullptr)) {
    fail("no GStreamer");
    return;
  }
  gst_->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!gst_->webrtc) {
    fail("no webrtcbin");
    return;
  }
  gst_->pipeline = gst_pipeline_new(nullptr);
  gst_bin_add(GST_BIN(gst_->pipeline), gst_->webrtc);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(gst_->pipeline));
  // Installed before the pipeline starts, since nothing here reads the bus and its messages would
  // otherwise pile up, each keeping its element alive.
  gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
  gst_object_unref(bus);
  gst_util_set_object_arg(G_OBJECT(gst_->webrtc), "bundle-policy", "max-bundle");
  // webrtcbin must have left the NULL state before it can create a data channel. The channel in
  // turn has to exist before the offer, or the offer would have no section for it.
  gst_element_set_state(gst_->pipeline, GST_STATE_PLAYING);

  g_signal_emit_by_name(gst_->webrtc, "create-data-channel", "tovrane", nullptr, &gst_->channel);
  if (!gst_->channel) {
    fail("no data channel");
    return;
  }
  g_signal_connect(gst_->channel, "on-message-data",
                   G_CALLBACK(+[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
                     gsize size = 0;
                     const auto* raw = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
                     // The view points into the GBytes and is good only during the call, so a
                     // handler that keeps the message must copy it. Null or empty data arrives as
                     // an empty view.
                     static_cast<Gst*>(data)->onMessage(
                         std::string_view(static_cast<const char*>(raw), raw ? size : 0));
                   }),
                   gst_.get());
  g_signal_connect(gst_->channel, "on-message-string",
                   G_CALLBACK(+[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
                     static_cast<Gst*>(data)->onMessage(text ? text : "");
                   }),
                   gst_.get());
}

WebrtcbinPhone::~WebrtcbinPhone() {
  // The null check covers a constructor that gave up early. Closing gets up to 500 ms to finish
  // while the pipeline still runs, as gst_ is destroyed only after this body.
  if (gst_->channel && gst_->channelState() == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
    gst_webrtc_data_channel_close(gst_->channel);
    pollUntil(Clock::now() + std::chrono::milliseconds(500),
              [this] { return gst_->channelState() == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED; });
  }
}

bool WebrtcbinPhone::fail(std::string reason) {
  // The first reason stays, since later failures tend to follow from it. The false result lets
  // connect() write "return fail(...)".
  if (failure_.empty()) failure_ = std::move(reason);
  return false;
}

bool WebrtcbinPhone::connect(std::chrono::seconds wait) {
  if (!failure_.empty()) return false;
  // One deadline covers gathering, the answer and the opening: if gathering takes 4 of 30 seconds,
  // 26 remain for the rest.
  const auto deadline = Clock::now() + wait;
  const auto keys = P2PSignal::keys(secret_);
  if (!keys) return fail("no keys");
  const auto offer = gst_->offer(deadline);
  if (!offer) return fail("no offer");
  const auto sealed =
      P2PSignal::seal(P2PSignal::Kind::offer, session_, *offer, *keys, wallSeconds());
  if (!sealed) return fail("the offer did not seal");
  // Taken after gathering and sealing, so secondsToOpen_ leaves out both.
  const auto offered = Clock::now();
  relay_.store(keys->topic, *sealed);

  // The topic's messages in order: this offer, then the answer (other texts are passed over).
  std::optional<std::string> answer;
  P2PSignal::SeenMap seen;
  for (std::size_t index = 0; !answer && Clock::now() < deadline; ++index) {
    const auto text = relay_.waitForMessage(keys->topic, index);
    if (text.empty()) return fail("no answer");
    const auto opened = P2PSignal::open(text, P2PSignal::Kind::answer, *keys, wallSeconds(), seen);
    // An answer that opens but carries another session's ID belongs to a different offer, so the
    // loop moves on to the next message.
    if (opened && opened->session == session_) answer = opened->sdp;
  }
  if (!answer) return fail("no answer");

  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(answer->c_str(), &message) != GST_SDP_OK) {
    return fail("an unreadable answer");
  }
  // The description takes ownership of message, so freeing the description frees both.
  GstWebRTCSessionDescription* description =
      gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
  const bool set = gst_->setDescription("set-remote-description", description);
  gst_webrtc_session_description_free(description);
  if (!set) return fail("the answer was refused");
  if (!pollUntil(deadline,
                 [this] { return gst_->channelState() == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; })) {
    return fail("the channel did not open");
  }
  secondsToOpen_ = std::chrono::duration<double>(Clock::now() - offered).count();
  return true;
}

bool WebrtcbinPhone::send(std::string_view bytes) {
  // g_bytes_new copies the bytes, so the caller's buffer need not outlive this call.
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  const bool sent = gst_webrtc_data_channel_send_data_full(gst_->channel, data, nullptr);
  g_bytes_unref(data);
  return sent;
}

}  // namespace tovrane::bench
