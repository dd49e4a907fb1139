/*
 * Installs a process-wide GLib emission hook on GstBin's element-added signal, which returns a
 * pipeline with a fixed clock to automatic clock selection.
 */
#include "ui/jobpage/AudioClock.h"

#include <gst/gst.h>

#include <mutex>

namespace {

gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    GObject* bin = count > 0 ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
    if (bin && GST_IS_PIPELINE(bin) && GST_OBJECT_FLAG_IS_SET(bin, GST_PIPELINE_FLAG_FIXED_CLOCK))
        gst_pipeline_auto_clock(GST_PIPELINE(bin));
    // TRUE keeps the hook installed; FALSE would remove it after this emission.
    return TRUE;
}

} // namespace

void AudioClock::followTheSound()
{
    static std::once_flag hooked;
    std::call_once(hooked, [] {
        gst_init(nullptr, nullptr);
        const guint elementAdded = g_signal_lookup("element-added", GST_TYPE_BIN);
        g_signal_add_emission_hook(elementAdded, 0, onElementAdded, nullptr, nullptr);
    });
}
