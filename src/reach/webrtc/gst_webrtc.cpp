#include "reach/webrtc/gst_webrtc.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/loaded_library.h"
#include "base/serial_queue.h"
#include "reach/p2p/bridged_channel.h"
#include "reach/p2p/data_channel_sdp.h"
#include "reach/webrtc/ice_answer_watch.h"

namespace tovrane {

namespace {

// GStreamer's libraries, opened at the first P2P link instead of at start: with what they load
// in turn they are a dozen libraries that a host without a P2P phone never uses. GLib's and
// GObject's functions are called directly.
struct GstFunctions {
  decltype(&gst_init_check) initCheck;
  decltype(&gst_object_ref) objectRef;
  decltype(&gst_object_ref_sink) objectRefSink;
  decltype(&gst_object_unref) objectUnref;
  decltype(&gst_mini_object_unref) miniObjectUnref;
  decltype(&gst_promise_new_with_change_func) promiseNewWithChangeFunc;
  decltype(&gst_promise_wait) promiseWait;
  decltype(&gst_promise_get_reply) promiseGetReply;
  decltype(&gst_structure_has_field) structureHasField;
  decltype(&gst_structure_get) structureGet;
  decltype(&gst_pipeline_new) pipelineNew;
  decltype(&gst_pipeline_get_bus) pipelineGetBus;
  decltype(&gst_bus_set_sync_handler) busSetSyncHandler;
  decltype(&gst_element_factory_make) elementFactoryMake;
  decltype(&gst_element_set_state) elementSetState;
  decltype(&gst_bin_add) binAdd;
  decltype(&gst_util_set_object_arg) utilSetObjectArg;
  decltype(&gst_sdp_message_new_from_text) sdpMessageNewFromText;
  decltype(&gst_sdp_message_as_text) sdpMessageAsText;
  decltype(&gst_webrtc_data_channel_close) dataChannelClose;
  decltype(&gst_webrtc_data_channel_send_data_full) dataChannelSendDataFull;
  decltype(&gst_webrtc_session_description_new) sessionDescriptionNew;
  decltype(&gst_webrtc_session_description_free) sessionDescriptionFree;
  decltype(&gst_webrtc_session_description_get_type) sessionDescriptionGetType;

  void promiseUnref(GstPromise* promise) const { miniObjectUnref(GST_MINI_OBJECT_CAST(promise)); }
};

// Nothing when a library or one of the functions is missing.
const GstFunctions* gstFunctions() {
  static const std::optional<GstFunctions> functions = []() -> std::optional<GstFunctions> {
    const auto core = LoadedLibrary::open("libgstreamer-1.0.so.0");
    const auto sdp = LoadedLibrary::open("libgstsdp-1.0.so.0");
    const auto webrtc = LoadedLibrary::open("libgstwebrtc-1.0.so.0");
    if (!core || !sdp || !webrtc) return std::nullopt;
    GstFunctions f{};
    if (core->find("gst_init_check", f.initCheck) && core->find("gst_object_ref", f.objectRef) &&
        core->find("gst_object_ref_sink", f.objectRefSink) &&
        core->find("gst_object_unref", f.objectUnref) &&
        core->find("gst_mini_object_unref", f.miniObjectUnref) &&
        core->find("gst_promise_new_with_change_func", f.promiseNewWithChangeFunc) &&
        core->find("gst_promise_wait", f.promiseWait) &&
        core->find("gst_promise_get_reply", f.promiseGetReply) &&
        core->find("gst_structure_has_field", f.structureHasField) &&
        core->find("gst_structure_get", f.structureGet) &&
        core->find("gst_pipeline_new", f.pipelineNew) &&
        core->find("gst_pipeline_get_bus", f.pipelineGetBus) &&
        core->find("gst_bus_set_sync_handler", f.busSetSyncHandler) &&
        core->find("gst_element_factory_make", f.elementFactoryMake) &&
        core->find("gst_element_set_state", f.elementSetState) &&
        core->find("gst_bin_add", f.binAdd) &&
        core->find("gst_util_set_object_arg", f.utilSetObjectArg) &&
        sdp->find("gst_sdp_message_new_from_text", f.sdpMessageNewFromText) &&
        sdp->find("gst_sdp_message_as_text", f.sdpMessageAsText) &&
        webrtc->find("gst_webrtc_data_channel_close", f.dataChannelClose) &&
        webrtc->find("gst_webrtc_data_channel_send_data_full", f.dataChannelSendDataFull) &&
        webrtc->find("gst_webrtc_session_description_new", f.sessionDescriptionNew) &&
        webrtc->find("gst_webrtc_session_description_free", f.sessionDescriptionFree) &&
        webrtc->find("gst_webrtc_session_description_get_type", f.sessionDescriptionGetType)) {
      return f;
    }
    return std::nullopt;
  }();
  return functions ? &*functions : nullptr;
}

// Loaded by the first connect(), before any of the objects below exists.
const GstFunctions& gst() { return *gstFunctions(); }

// Signals hold a shared reference to their target through this box, freed with the closure.
template <typename Target>
void connectSignal(gpointer instance, const char* name, GCallback callback,
                   const std::shared_ptr<Target>& target) {
  g_signal_connect_data(
      instance, name, callback, new std::shared_ptr<Target>(target),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Target>*>(data); },
      GConnectFlags(0));
}

template <typename Target>
Target& target(gpointer data) {
  return **static_cast<std::shared_ptr<Target>*>(data);
}

// How long a pipeline's end waits for its channels' closing handshake with the phone, and then
// for the last packets of that handshake to leave.
constexpr auto kChannelCloseWait = std::chrono::milliseconds(250);
constexpr auto kLastPacketsWait = std::chrono::milliseconds(100);

GstWebRTCDataChannelState readyState(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state;
}

// The phone learns of the end only from the channel's closing handshake: a pipeline stopped at
// once sends nothing, and the phone would wait until its ICE checks give up. A channel reports
// closed once both sides reset their streams, before the answer to the phone's reset has left,
// so the pipeline lives a moment longer. The waits are short, so quitting with live links stays
// quick.
void closeAndAwait(const std::vector<GstWebRTCDataChannel*>& channels) {
  if (channels.empty()) return;
  for (auto* channel : channels) gst().dataChannelClose(channel);
  const auto deadline = std::chrono::steady_clock::now() + kChannelCloseWait;
  for (auto* channel : channels) {
    while (readyState(channel) != GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::this_thread::sleep_for(kLastPacketsWait);
}

std::optional<std::string> replyError(GstPromise* promise) {
  if (gst().promiseWait(promise) != GST_PROMISE_RESULT_REPLIED) return "no reply";
  const GstStructure* reply = gst().promiseGetReply(promise);
  if (!reply || !gst().structureHasField(reply, "error")) return std::nullopt;
  GError* error = nullptr;
  gst().structureGet(reply, "error", G_TYPE_ERROR, &error, nullptr);
  std::string text = error ? error->message : "error";
  if (error) g_error_free(error);
  return text;
}

std::optional<GstWebRTCSessionDescription*> description(GstWebRTCSDPType type,
                                                        const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  if (gst().sdpMessageNewFromText(sdp.c_str(), &message) != GST_SDP_OK) return std::nullopt;
  return gst().sessionDescriptionNew(type, message);
}

class GstDataChannel final : public WebRtcDataChannel {
 public:
  struct Shared {
    std::mutex mutex;
    Events events;
    template <typename Call>
    void with(Call call) {
      Events events;
      {
        std::lock_guard lock(mutex);
        events = this->events;
      }
      call(events);
    }
  };

  explicit GstDataChannel(GstWebRTCDataChannel* channel)
      : channel_(static_cast<GstWebRTCDataChannel*>(gst().objectRef(channel))) {
    g_object_set(channel_, "buffered-amount-low-threshold", guint64{kChannelDrainedAmount},
                 nullptr);
    connectSignal(channel_, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) {
                    target<Shared>(data).with([](Events& e) {
                      if (e.opened) e.opened();
                    });
                  }),
                  shared_);
    connectSignal(channel_, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) {
                    target<Shared>(data).with([](Events& e) {
                      if (e.closed) e.closed();
                    });
                  }),
                  shared_);
    connectSignal(channel_, "on-message-data",
                  G_CALLBACK(+[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
                    gsize size = 0;
                    const auto* raw =
                        static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
                    std::string message(raw ? raw : "", raw ? size : 0);
                    target<Shared>(data).with([&](Events& e) {
                      if (e.message) e.message(std::move(message));
                    });
                  }),
                  shared_);
    connectSignal(channel_, "on-message-string",
                  G_CALLBACK(+[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
                    std::string message(text ? text : "");
                    target<Shared>(data).with([&](Events& e) {
                      if (e.message) e.message(std::move(message));
                    });
                  }),
                  shared_);
    connectSignal(channel_, "on-buffered-amount-low",
                  G_CALLBACK(+[](GstWebRTCDataChannel* channel, gpointer data) {
                    guint64 amount = 0;
                    g_object_get(channel, "buffered-amount", &amount, nullptr);
                    target<Shared>(data).with([&](Events& e) {
                      if (e.bufferedAmount) e.bufferedAmount(amount);
                    });
                  }),
                  shared_);
  }

  ~GstDataChannel() override {
    // The channel may outlive this wrapper inside webrtcbin; its signals then find no events.
    {
      std::lock_guard lock(shared_->mutex);
      shared_->events = {};
    }
    gst().objectUnref(channel_);
  }

  void setEvents(Events events) override {
    std::lock_guard lock(shared_->mutex);
    shared_->events = std::move(events);
  }
  bool isOpen() const override {
    return readyState(channel_) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
  }
  std::uint64_t bufferedAmount() const override {
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return amount;
  }
  bool send(std::string_view bytes) override {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    const bool sent = gst().dataChannelSendDataFull(channel_, data, &error);
    g_bytes_unref(data);
    if (error) g_error_free(error);
    return sent;
  }
  void close() override { gst().dataChannelClose(channel_); }

 private:
  GstWebRTCDataChannel* channel_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class GstConnection final : public WebRtcConnection {
 public:
  struct Shared {
    std::mutex mutex;
    Events events;
    bool closed = false;
    bool watchingTransports = false;
    // Weakly: the queue is the owner's to stop and free.
    std::weak_ptr<SerialQueue> teardown;
    // Referenced until the pipeline's end has closed them.
    std::vector<GstWebRTCDataChannel*> channels;
    template <typename Call>
    void with(Call call) {
      Events events;
      {
        std::lock_guard lock(mutex);
        if (closed) return;
        events = this->events;
      }
      call(events);
    }
  };

  GstConnection(GstElement* pipeline, GstElement* webrtc, const void* agent,
                std::shared_ptr<SerialQueue> teardown)
      : pipeline_(pipeline), webrtc_(webrtc), agent_(agent), teardown_(std::move(teardown)) {
    shared_->teardown = teardown_;
    if (agent_) {
      IceAnswerWatch::watch(agent_, [weak = std::weak_ptr<Shared>(shared_)] {
        if (auto shared = weak.lock()) {
          shared->with([](Events& e) {
            if (e.failed) e.failed();
          });
        }
      });
    }
    // An element's error (the SCTP association lost, among others) leaves the link unusable.
    // Nobody reads the bus otherwise, so every message is dropped once seen. A dropped message is
    // the handler's to free: each one holds its source element, so a kept one keeps the whole
    // pipeline, its ICE agent and its sockets alive.
    GstBus* bus = gst().pipelineGetBus(reinterpret_cast<GstPipeline*>(pipeline_));
    gst().busSetSyncHandler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
          if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            target<Shared>(data).with([](Events& e) {
              if (e.failed) e.failed();
            });
          }
          gst().miniObjectUnref(GST_MINI_OBJECT_CAST(message));
          return GST_BUS_DROP;
        },
        new std::shared_ptr<Shared>(shared_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    gst().objectUnref(bus);
    connectSignal(webrtc_, "on-ice-candidate",
                  G_CALLBACK(+[](GstElement*, guint, gchar* candidate, gpointer data) {
                    std::string line = candidate ? candidate : "";
                    target<Shared>(data).with([&](Events& e) {
                      if (e.candidate) e.candidate(line);
                    });
                  }),
                  shared_);
    connectSignal(webrtc_, "notify::ice-gathering-state",
                  G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                    g_object_get(element, "ice-gathering-state", &state, nullptr);
                    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
                    target<Shared>(data).with([](Events& e) {
                      if (e.gatheringComplete) e.gatheringComplete();
                    });
                  }),
                  shared_);
    connectSignal(webrtc_, "notify::connection-state",
                  G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                    g_object_get(element, "connection-state", &state, nullptr);
                    target<Shared>(data).with([state](Events& e) {
                      if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && e.failed) e.failed();
                      if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED && e.closed) e.closed();
                    });
                  }),
                  shared_);
    connectSignal(
        webrtc_, "on-data-channel",
        G_CALLBACK(+[](GstElement* element, GstWebRTCDataChannel* channel, gpointer data) {
          // Wrapped here, on the signal's thread, so no message slips by unseen.
          auto wrapped = std::make_shared<GstDataChannel>(channel);
          const auto& box = *static_cast<std::shared_ptr<Shared>*>(data);
          auto& shared = *box;
          bool watch = false;
          {
            std::lock_guard lock(shared.mutex);
            if (shared.closed) return;
            shared.channels.push_back(static_cast<GstWebRTCDataChannel*>(gst().objectRef(channel)));
            watch = !std::exchange(shared.watchingTransports, true);
          }
          // webrtcbin announces the channel under its own lock, which reading its transport
          // takes too: the watch is set up on another thread.
          if (const auto queue = shared.teardown.lock(); watch && queue) {
            std::shared_ptr<GstElement> webrtc(
                static_cast<GstElement*>(gst().objectRef(element)),
                [](GstElement* element) { gst().objectUnref(element); });
            queue->post([webrtc, box] { watchTransports(webrtc.get(), box); });
          }
          shared.with([&](Events& e) {
            if (e.dataChannel) e.dataChannel(wrapped);
          });
        }),
        shared_);
  }

  ~GstConnection() override { close(); }

  // The association's end (the phone's abort or shutdown) and the DTLS session's (its
  // close_notify) end the link too: webrtcbin closes neither the channels nor the connection for
  // them.
  static void watchTransports(GstElement* webrtc, const std::shared_ptr<Shared>& shared) {
    GstWebRTCSCTPTransport* sctp = nullptr;
    g_object_get(webrtc, "sctp-transport", &sctp, nullptr);
    if (!sctp) return;
    endLinkAt<GST_WEBRTC_SCTP_TRANSPORT_STATE_CLOSED>(sctp, shared);
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(sctp, "transport", &dtls, nullptr);
    if (dtls) {
      endLinkAt<GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED, GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED>(
          dtls, shared);
      gst().objectUnref(dtls);
    }
    gst().objectUnref(sctp);
  }

  // The link ends once the transport's "state" reaches one of `Ends`.
  template <auto... Ends>
  static void endLinkAt(gpointer transport, const std::shared_ptr<Shared>& shared) {
    connectSignal(transport, "notify::state",
                  G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                    std::common_type_t<decltype(Ends)...> state{};
                    g_object_get(object, "state", &state, nullptr);
                    if (((state != Ends) && ...)) return;
                    target<Shared>(data).with([](Events& e) {
                      if (e.closed) e.closed();
                    });
                  }),
                  shared);
  }

  void setEvents(Events events) override {
    std::lock_guard lock(shared_->mutex);
    shared_->events = std::move(events);
  }

  void setRemoteOffer(const std::string& sdp, Completion done) override {
    // webrtcbin takes much of an offer on trust, and parsing SDP accepts nearly any text.
    if (auto fault = dataChannelSdpFault(sdp)) return done("offer: " + *fault);
    setDescription("set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, sdp, std::move(done));
  }

  void createAnswer(std::function<void(AnswerResult)> done) override {
    auto* box = new std::function<void(AnswerResult)>(std::move(done));
    GstPromise* promise = gst().promiseNewWithChangeFunc(
        [](GstPromise* promise, gpointer data) {
          auto& done = *static_cast<std::function<void(AnswerResult)>*>(data);
          AnswerResult result;
          if (auto error = replyError(promise)) {
            result.error = *error;
          } else if (const GstStructure* reply = gst().promiseGetReply(promise);
                     reply && gst().structureHasField(reply, "answer")) {
            GstWebRTCSessionDescription* answer = nullptr;
            gst().structureGet(reply, "answer", gst().sessionDescriptionGetType(), &answer,
                               nullptr);
            if (answer && answer->sdp) {
              gchar* text = gst().sdpMessageAsText(answer->sdp);
              result.sdp = text;
              g_free(text);
            }
            if (answer) gst().sessionDescriptionFree(answer);
            // webrtcbin answers an offer it could not use with an answer that sets up nothing.
            if (result.sdp) {
              if (auto fault = dataChannelSdpFault(*result.sdp)) {
                result.error = "answer: " + *fault;
                result.sdp.reset();
              }
            }
          }
          done(std::move(result));
        },
        box, [](gpointer data) { delete static_cast<std::function<void(AnswerResult)>*>(data); });
    g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
    gst().promiseUnref(promise);
  }

  void setLocalAnswer(const std::string& sdp, Completion done) override {
    setDescription("set-local-description", GST_WEBRTC_SDP_TYPE_ANSWER, sdp, std::move(done));
  }

  bool gatheringIsComplete() const override {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc_, "ice-gathering-state", &state, nullptr);
    return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
  }

  std::optional<std::string> localDescription() const override {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc_, "local-description", &local, nullptr);
    if (!local) return std::nullopt;
    std::optional<std::string> text;
    if (local->sdp) {
      gchar* raw = gst().sdpMessageAsText(local->sdp);
      text = raw;
      g_free(raw);
    }
    gst().sessionDescriptionFree(local);
    return text;
  }

  void close() override {
    std::vector<GstWebRTCDataChannel*> channels;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->closed) return;
      shared_->closed = true;
      shared_->events = {};
      channels.swap(shared_->channels);
    }
    if (agent_) IceAnswerWatch::forget(agent_);
    GstElement* pipeline = std::exchange(pipeline_, nullptr);
    const auto tearDown = [pipeline, channels] {
      closeAndAwait(channels);
      for (auto* channel : channels) gst().objectUnref(channel);
      gst().elementSetState(pipeline, GST_STATE_NULL);
      gst().objectUnref(pipeline);
    };
    if (teardown_) {
      teardown_->post(tearDown);
    } else {
      tearDown();
    }
  }

 private:
  void setDescription(const char* signal, GstWebRTCSDPType type, const std::string& sdp,
                      Completion done) {
    auto parsed = description(type, sdp);
    if (!parsed) return done("unreadable SDP");
    auto* box = new Completion(std::move(done));
    GstPromise* promise = gst().promiseNewWithChangeFunc(
        [](GstPromise* promise, gpointer data) {
          (*static_cast<Completion*>(data))(replyError(promise));
        },
        box, [](gpointer data) { delete static_cast<Completion*>(data); });
    g_signal_emit_by_name(webrtc_, signal, *parsed, promise);
    gst().promiseUnref(promise);
    gst().sessionDescriptionFree(*parsed);
  }

  GstElement* pipeline_;
  GstElement* webrtc_;  // owned by the pipeline
  const void* agent_;   // its ICE agent, as the key of its answer watch
  std::shared_ptr<SerialQueue> teardown_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

bool initialised() {
  static const bool ready = [] {
    if (gstFunctions() == nullptr) return false;
    GError* error = nullptr;
    const bool ok = gst().initCheck(nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return ok;
  }();
  return ready;
}

template <typename Value>
void setIfPresent(GObject* object, const char* property, Value value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), property)) {
    g_object_set(object, property, value, nullptr);
  }
}

// libnice's defaults would gather TCP candidates and ask the router for a UPnP forward on every
// gathering, even with direct access off. Its keep-alives are one-way by default (webrtcbin gives
// it no consent checks), so a peer that goes silent would never fail the connection: checks that
// want an answer make libnice fail it 50 s after the last answer, and let IceAnswerWatch end the
// link sooner. Returns the agent, as a key for that watch.
const void* quietIceAgent(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return nullptr;
  setIfPresent(ice, "ice-tcp", FALSE);
  const void* key = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      setIfPresent(agent, "upnp", FALSE);
      setIfPresent(agent, "keepalive-conncheck", TRUE);
      key = agent;
      g_object_unref(agent);
    }
  }
  g_object_unref(ice);
  return key;
}

}  // namespace

GstWebRtc::GstWebRtc() : teardown_(std::make_shared<SerialQueue>("tovrane.webrtc")) {}

GstWebRtc::~GstWebRtc() { stop(); }

void GstWebRtc::stop() {
  if (!teardown_) return;
  teardown_->drainAndStop(std::chrono::seconds(5));
  teardown_.reset();
}

void GstWebRtc::prepare() {
  if (!teardown_ || prepared_.exchange(true)) return;
  teardown_->post([] {
    if (!initialised()) return;
    // What a connection's pipeline loads on its way to an open channel.
    for (const char* name :
         {"webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "sctpenc", "sctpdec"}) {
      if (GstElement* element = gst().elementFactoryMake(name, nullptr)) {
        gst().objectUnref(gst().objectRefSink(element));
      }
    }
  });
}

std::string GstWebRtc::stunServerProperty(const std::vector<std::string>& iceServers) {
  if (iceServers.empty()) return {};
  std::string server = iceServers.front();
  if (server.starts_with("stun://")) return server;
  if (server.starts_with("stun:")) server.erase(0, 5);
  return "stun://" + server;
}

std::unique_ptr<WebRtcConnection> GstWebRtc::connect(const std::vector<std::string>& iceServers) {
  if (!initialised()) return nullptr;
  GstElement* webrtc = gst().elementFactoryMake("webrtcbin", nullptr);
  if (!webrtc) return nullptr;
  GstElement* pipeline = gst().pipelineNew(nullptr);
  gst().binAdd(reinterpret_cast<GstBin*>(pipeline), webrtc);
  gst().utilSetObjectArg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
  const std::string stun = stunServerProperty(iceServers);
  if (!stun.empty()) g_object_set(webrtc, "stun-server", stun.c_str(), nullptr);
  const void* agent = quietIceAgent(webrtc);
  auto connection = std::make_unique<GstConnection>(pipeline, webrtc, agent, teardown_);
  if (gst().elementSetState(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return nullptr;
  }
  return connection;
}

WebRtcConnectionFactory GstWebRtc::factory() {
  return [this](const std::vector<std::string>& iceServers) { return connect(iceServers); };
}

}  // namespace tovrane
