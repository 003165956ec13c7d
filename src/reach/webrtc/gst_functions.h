#pragma once

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace tovrane {

// GStreamer's libraries, opened at the first P2P link instead of at start: with what they load
// in turn they are a dozen libraries that a host without a P2P phone never uses. GLib's and
// GObject's functions are called directly.
struct GstFunctions {
  decltype(&gst_init_check) initCheck;
  decltype(&gst_object_ref) objectRef;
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

// Nothing when a library or one of the functions is missing. Safe from any thread.
const GstFunctions* gstFunctions();

}  // namespace tovrane
