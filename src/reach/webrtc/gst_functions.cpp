/*
 * Fills one table of GStreamer entry points from three shared libraries at run time and hands out
 * a pointer to it. The first call does the loading and later calls reuse its outcome. The table is
 * all or nothing, so a caller that has tested the pointer for null need not test single functions.
 */
#include "reach/webrtc/gst_functions.h"

#include <optional>

#include "base/loaded_library.h"

namespace tovrane {

const GstFunctions* gstFunctions() {
  // Initialising a local static runs once even when threads race, and the others wait for it. A
  // failure is stored as well, so a library installed later is not noticed until the process
  // restarts.
  static const std::optional<GstFunctions> functions = []() -> std::optional<GstFunctions> {
    const auto core = LoadedLibrary::open("libgstreamer-1.0.so.0");
    const auto sdp = LoadedLibrary::open("libgstsdp-1.0.so.0");
    const auto webrtc = LoadedLibrary::open("libgstwebrtc-1.0.so.0");
    if (!core || !sdp || !webrtc) return std::nullopt;
    GstFunctions f{};
    // The chain stops at the first name not found, and the partly filled table is dropped.
    if (core->find("gst_init_check", f.initCheck) && core->find("gst_object_ref", f.objectRef) &&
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
  // Points into the static, so the address is the same for every caller and must not be freed.
  return functions ? &*functions : nullptr;
}

}  // namespace tovrane
