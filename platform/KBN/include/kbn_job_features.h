// The job data model's feature calls: walking a layer's features, feature attributes with their
// value record, global changes and deletions, feature filters, selection, limits, symbols,
// connectivity, the component queries of the EDA data, layer lists and undo.
//
// Conventions as in kbn_job_model.h: an int status, 0 for success; features by their index on the
// layer or their id; lengths in inch unless a call says otherwise. GUI thread only.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "kbn_job_model.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Feature records --------------------------------------------------------------------------
// flags: the feature type in the low four bits (KBN_FEAT_*), the symbol kind in bits 4 and 5
// (0 standard), KBN_FEATF_NEGATIVE. Handed out by kbn__f_find_next_fn and kbn__fcg_get_f_by_fc;
// released with kbn__f_free.
#define KBN_FEATF_NEGATIVE 0x100
typedef struct KbnFeature {
    int layer;
    int index;
    int flags;
    int symbol; // index of the step's symbol, -1 for surfaces
    int net;    // index of the step's net, -1 none
} KbnFeature;

typedef struct KbnLimits {
    double xmin, ymin, xmax, ymax;
} KbnLimits;

// Makes the layer's features available (the stand-in holds them in memory: checks the layer).
int kbn__f_read(int layer, int reserved);
// Walks a layer's features: *cursor starts at -1 and becomes the index handed out; at the end
// *feature is null (kbn__f_find_next_fn) or *index -1 (kbn__f_find_next_ind).
int kbn__f_find_next_fn(int layer, int* cursor, KbnFeature** feature);
int kbn__f_find_next_ind(int layer, int* cursor, int* index);
int kbn__f_free(KbnFeature* feature);
// mode 1 selects the feature, 0 deselects it.
int kbn__f_select(int layer, int feature, int mode);
// Number of selected features of a layer.
int kbn__f_selected_count(int layer, int* count);
// A feature's extent: a pad's symbol around its centre, a line's or arc's ends widened by half
// its symbol, a surface's outline.
int kbn__f_limits(int layer, int feature, KbnLimits* limits);
// Name of a step symbol; kind (bits 4 and 5 of a feature's flags) 0 is the only kind there is.
int kbn__fsym_fsym2name(int layer, int reserved, int kind, int symbol, char* name);

// ---- Index lists --------------------------------------------------------------------------------
typedef struct KbnIndList {
    int count;
    int capacity;
    int* items;
} KbnIndList;
int kbn__f_ind_init(KbnIndList* list);
int kbn__f_ind_add(KbnIndList* list, int index);
int kbn__f_ind_term(KbnIndList* list);

// Sorted index lists (ascending, no doubles), grown by grow entries at a time.
typedef struct KbnSortedList KbnSortedList;
int kbn__sil_create(int initial, int grow, KbnSortedList** list);
int kbn__sil_clear(KbnSortedList* list);
int kbn__sil_count(const KbnSortedList* list, int* count);
int kbn__sil_get(const KbnSortedList* list, int position, int* index);

// ---- Feature attributes ---------------------------------------------------------------------------
// The value record of kbn__fatr_set_f and kbn__fglobal_change_atr: the value is taken only when
// the flag word (at byte 8000) is 1. ival: boolean 1, option index, integer or text index (see
// kbn__fatr_txt2ind); fval: float in the definition's units.
typedef struct KbnAttrValRec {
    int attr_num;
    int ival;
    float fval;
    char reserved[8000 - 3 * sizeof(int)];
    int flag;
    int reserved2;
} KbnAttrValRec;

int kbn__fatr_set_f(int layer, const KbnAttrValRec* rec, int feature, int reserved1, int reserved2);
// Deletes the attribute from the feature; a feature without it stays as it is.
int kbn__fatr_del_f(int layer, int num, int feature, int reserved);
// Index of a text among the layer's attribute texts (added when new), and back.
int kbn__fatr_txt2ind(int layer, const char* text, int* index);
int kbn__fatr_ind2txt(int layer, int index, char* text);
// Option index of a pad's ".pad_usage", 0 when the pad has none or the job no such attribute.
int kbn__fatr_pad_usage(int layer, int pad, int* usage);

// Global change of the selected features (mode 4): sets the record's attribute on each; *count
// (nullable) the number of features whose value changed.
int kbn__fglobal_change_atr(int layer, int mode, int reserved1, int reserved2, const KbnAttrValRec* rec, int* count);
// Deletes an attribute from the features of a list (mode 2) or from the selected ones (mode 4);
// *count (nullable) the number that carried it.
int kbn__fglobal_delete_atr(int layer, int mode, int reserved, const KbnIndList* list, const char* name, int* count);

// ---- Feature filters ----------------------------------------------------------------------------
// A filter record (23,016 bytes): reset it, set the flags of the feature types to accept, and the
// symbol and name lists; kbn__f_filter_free releases what the calls stored in it. Name lists are
// patterns joined by "|" or blanks ("*" any run, case ignored).
#define KBN_FILTER_TYPES 16
#define KBN_FILTER_NAMES_PACKAGE 1   // package types of the features' components
#define KBN_FILTER_NAMES_COMPONENT 2 // names of the features' components
typedef struct KbnFeatureFilter {
    int ready;
    int types[KBN_FILTER_TYPES]; // 1: accept features of that type
    int sym_units;               // units of the symbol names: 0 imperial (mil), 1 metric (micron)
    char* syms;                  // owned by the filter
    char* packages;
    char* components;
    char reserved[23016 - (2 + KBN_FILTER_TYPES) * sizeof(int) - 3 * sizeof(char*)];
} KbnFeatureFilter;

int kbn__f_filter_reset(KbnFeatureFilter* filter);
int kbn__f_filter_set_syms(KbnFeatureFilter* filter, int reserved, int units, const char* names);
int kbn__f_filter_set_names(KbnFeatureFilter* filter, int kind, const char* names, int reserved);
// Selects the layer's features that pass (mode 1: the layer's selection becomes them); *count
// (nullable) the number selected.
int kbn__f_filter_select(int layer, const KbnFeatureFilter* filter, int mode, int* count);
int kbn__f_filter_free(KbnFeatureFilter* filter);

// ---- Connectivity -------------------------------------------------------------------------------
// A handle over a layer's features; its items are the features' indexes.
int kbn__fcb_lyr_create(int layer, int reserved1, int reserved2, int* handle);
#define KBN_FCG_NET 1
#define KBN_FCG_LIMITS 2
typedef struct KbnFcgFilter {
    int kind;         // KBN_FCG_*
    KbnLimits limits; // limits: items whose extent meets them
    int net;          // net: items on the net (flag set)
    char flag;
    int word1, word2;
} KbnFcgFilter;
int kbn__fcg_filter(int handle, const KbnFcgFilter* filter, KbnSortedList* list);
int kbn__fcg_get_f_by_fc(int handle, int item, KbnFeature** feature);
// The item's own net, -1 none.
int kbn__fcg_get_info_by_fc(int handle, int item, int* net);
// Distinct nets of a feature and of the features of the layer that touch it, up to max of them
// in nets; *count all of them.
int kbn__fcg_get_nets_by_f(int handle, int feature, int* nets, int max, int* count);

// ---- Components of the EDA data --------------------------------------------------------------
// Sides 0 top, 1 bottom. Pitch and height in mil, rounded.
typedef struct KbnComponentRec {
    int side;
    int index;
    int name_index; // for kbn__eda_name
    int package;    // index of the step's package
    int feature;    // its feature on the component layer of its side
} KbnComponentRec;

int kbn__eda_get_num_comps(int eda, int side, bool all, int* count);
int kbn__eda_is_comp_active(int eda, int side, int index, bool* active);
int kbn__eda_get_comp(int eda, int side, int index, KbnComponentRec* comp);
int kbn__eda_name(int eda, int name_index, char* name);
int kbn__eda_get_package_type(int eda, const KbnComponentRec* comp, char* type);
int kbn__eda_get_comp_height(int eda, int side, int reserved, int index, int* height);
int kbn__eda_get_pkg_pitch(int eda, int package, int* pitch);
int kbn__eda_get_pkg_lead_num(int eda, int package, int* count);
// A component attribute (as its feature on the component layer carries it); attr_num -1 none.
int kbn__eda_get_attr(int eda, const KbnComponentRec* comp, int num, KbnAttrVal* value);
int kbn__eda_comp_limits(int eda, const KbnComponentRec* comp, KbnLimits* limits);
// The component a feature belongs to: *side and *index, both -1 when none.
int kbn__eda_find_fid_info(int layer, int feature, int* side, int* index);
// The parts-library layer of a CAD layer; -1 (the stand-in has no parts-library layers).
int kbn__eda_cad2mrk_lyrid(int layer, int* mapped);

// ---- Layer lists ------------------------------------------------------------------------------
// Ids of the step's layers whose name matches the pattern and the masks (as kbn__lst_lyr_next_id);
// *ids allocated (gen__mem_free), null when none.
int kbn__lst_lyr_stp_ids(int step, const char* pattern, int type_mask, int context_mask, int side_mask, int** ids,
                         int* count);
int kbn__lst_lyr_get_pol(int layer, int* polarity);
// The drill layers of the layer's step (of type mask type) whose span holds the layer's row;
// *ids allocated (gen__mem_free), null when none.
int kbn__lst_lyr_drill_ids(int layer, int type, int** ids, int* count);
// The job's default units: 0 imperial, 1 metric (any entity of the job).
int kbn__data_get_default_units(int id, int* units);

// ---- Undo -------------------------------------------------------------------------------------
int kbn__data_undo_id(int id, int* undo_id);
// Records a layer for undo (mode 4: its feature attributes); rec: 40 bytes.
int kbn__data_undo_push(int layer, int id, int undo_id, int mode, const void* rec);
// Number of pushes recorded so far (inspection).
int kbn__data_undo_count(void);

#ifdef __cplusplus
}
#endif
