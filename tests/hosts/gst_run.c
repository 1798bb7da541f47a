/* SPDX-License-Identifier: MIT */
/* Runs GStreamer pipelines, all at once, in one process, as an application
 * does: each is prerolled, then optionally sought (a flushing, accurate time
 * seek) or switched to another song (the element named "dec" gets its
 * current-subsong set), then played to its end.
 *
 *   gst_run [--seek=MS] [--song=N] PIPELINE...
 *
 * Prints for each pipeline "N duration MS" as the pipeline reports it after
 * the preroll (and the seek or song change); exits 0 when every pipeline
 * reached its end of stream, 1 on an error message (printed), 2 on a time-out. */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_PIPELINES 8
#define TIMEOUT (120 * GST_SECOND)

/* Waits for one of the message types; 0 when it came, 1 on an error, 2 on a
 * time-out. */
static int wait_for(GstElement* pipeline, GstMessageType type, int index) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, TIMEOUT, type | GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!msg) {
        fprintf(stderr, "pipeline %d: timed out\n", index);
        return 2;
    }
    int result = 0;
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError* error = NULL;
        gchar* debug = NULL;
        gst_message_parse_error(msg, &error, &debug);
        fprintf(stderr, "pipeline %d: error from %s: %s (%s)\n", index, GST_OBJECT_NAME(msg->src), error->message,
                debug ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        result = 1;
    }
    gst_message_unref(msg);
    return result;
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    gint64 seek_ms = -1;
    int song = -1;
    GstElement* pipelines[MAX_PIPELINES];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--seek=", 7) == 0) {
            seek_ms = atoll(argv[i] + 7);
        } else if (strncmp(argv[i], "--song=", 7) == 0) {
            song = atoi(argv[i] + 7);
        } else if (count < MAX_PIPELINES) {
            GError* error = NULL;
            pipelines[count] = gst_parse_launch(argv[i], &error);
            if (!pipelines[count]) {
                fprintf(stderr, "cannot build \"%s\": %s\n", argv[i], error ? error->message : "?");
                return 1;
            }
            g_clear_error(&error);
            ++count;
        }
    }
    if (count == 0) {
        fprintf(stderr, "usage: gst_run [--seek=MS] [--song=N] PIPELINE...\n");
        return 1;
    }

    int status = 0;
    for (int p = 0; p < count && status == 0; ++p) {
        gst_element_set_state(pipelines[p], GST_STATE_PAUSED);
        status = wait_for(pipelines[p], GST_MESSAGE_ASYNC_DONE, p);
        if (status == 0 && song >= 0) {
            GstElement* dec = gst_bin_get_by_name(GST_BIN(pipelines[p]), "dec");
            if (!dec) {
                fprintf(stderr, "pipeline %d: no element named dec\n", p);
                status = 1;
                break;
            }
            g_object_set(dec, "current-subsong", (guint)song, NULL);
            gst_object_unref(dec);
            gst_element_get_state(pipelines[p], NULL, NULL, TIMEOUT);
        }
        if (status == 0 && seek_ms >= 0) {
            if (!gst_element_seek_simple(pipelines[p], GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                         seek_ms * GST_MSECOND)) {
                fprintf(stderr, "pipeline %d: seek refused\n", p);
                status = 1;
                break;
            }
            status = wait_for(pipelines[p], GST_MESSAGE_ASYNC_DONE, p);
        }
        gint64 duration = -1;
        if (status == 0 && !gst_element_query_duration(pipelines[p], GST_FORMAT_TIME, &duration)) duration = -1;
        if (status == 0) printf("%d duration %" G_GINT64_FORMAT "\n", p, duration < 0 ? -1 : duration / GST_MSECOND);
    }
    /* All of them play at the same time. */
    for (int p = 0; p < count && status == 0; ++p) gst_element_set_state(pipelines[p], GST_STATE_PLAYING);
    for (int p = 0; p < count && status == 0; ++p) status = wait_for(pipelines[p], GST_MESSAGE_EOS, p);
    for (int p = 0; p < count; ++p) {
        gst_element_set_state(pipelines[p], GST_STATE_NULL);
        gst_object_unref(pipelines[p]);
    }
    return status;
}
