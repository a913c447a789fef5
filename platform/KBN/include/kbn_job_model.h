// The host's job data model: jobs, steps, layers, features, EDA components, nets, attributes and
// their definitions, step design properties, and the entity table shared with the module.
//
// Every function answers an int status, 0 for success (the KBN_ERR_* codes otherwise). Ids are
// ints, -1 means none. Names are written into buffers of at least KBN_NAME_SIZE bytes, value texts
// into buffers of at least KBN_VALUE_SIZE bytes; a text that does not fit fails with
// KBN_ERR_TOO_LONG and leaves the buffer empty. Outputs are written only on success unless a
// function says otherwise. Records handed out by pointer belong to the library and stay valid
// until the model is reset. GUI thread only.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Statuses -----------------------------------------------------------------------------
enum {
    KBN_ERR_ARGS = 4101,       // null pointer, unknown code or mask, bad cursor
    KBN_ERR_ID = 4102,         // the id is not an entity of the model
    KBN_ERR_KIND = 4103,       // the entity is not of the kind the call needs
    KBN_ERR_VALUE_NAME = 4104, // kbn__data_getv: unknown named value, or not one of this entity
    KBN_ERR_ATTR = 4105,       // no attribute of that number or name (or the entity cannot carry it)
    KBN_ERR_ATTR_TYPE = 4106,  // the attribute is not of the type the call needs
    KBN_ERR_FEATURE = 4107,    // no feature of that index or id on the layer
    KBN_ERR_TOO_LONG = 4108,   // a text does not fit its buffer
    KBN_ERR_FILTER = 4109,     // a layer filter text that cannot be read, or a filter not set up
    KBN_ERR_NOT_DRILL = 4110,  // a drill query on a layer that is not a drill layer
    KBN_ERR_FAILED = 4199,     // the failure switch (kinds "kbn" and the function's own name)
};

#define KBN_NAME_SIZE 65        // 64 characters and the terminator
#define KBN_VALUE_SIZE 64       // 63 characters and the terminator
#define KBN_LONG_TEXT_SIZE 100  // kbn__etr_get_str
#define KBN_MAX_ATTRIBUTES 1024 // capacity of the attribute table (and of a kbn__fatr_get_f array)
#define KBN_DESIGN_PROPERTIES 38

// ---- The entity table ---------------------------------------------------------------------
// Entity kinds (first word of a table entry).
enum {
    KBN_KIND_FREE = -1,      // a removed entity; its id is never reused
    KBN_KIND_JOB = 0,        // parent -1; the attribute library is the job "cartanolib"
    KBN_KIND_STEP = 1,       // parent: its job
    KBN_KIND_LAYER_LIST = 2, // the job's layer matrix ("job_lstid"); parent: its job
    KBN_KIND_LAYER = 3,      // parent: its step
    KBN_KIND_EDA = 4,        // a step's EDA data; parent: its step
    KBN_KIND_FEATURE = 5,    // features are not in the table; kbn__data_getv answers this kind
    KBN_KIND_CHECKLIST = 8,  // parent: its step
    KBN_KIND_ATTR_TABLE = 9, // the attribute table "attr"; parent: the library job
};

// One entry per id; entry 0 is never used. The table moves when it grows: read kbn_table anew.
typedef struct KbnEntity {
    int kind;   // KBN_KIND_*
    int parent; // id, or -1
    int serial; // the library's own index of the entity
    int flags;  // KBN_ENTITY_TEMPORARY
    char name[KBN_NAME_SIZE];
    char reserved[15];
} KbnEntity;

#define KBN_ENTITY_TEMPORARY 1

extern KbnEntity* kbn_table;
extern int num_kbn_table;

// Entity-type bits of attribute definitions and of the masks the attribute calls take (-1 any).
#define KBN_ENT_JOB 0x1
#define KBN_ENT_STEP 0x2
#define KBN_ENT_LAYER 0x8
#define KBN_ENT_NET 0x10000000
#define KBN_ENT_COMPONENT 0x20000000
#define KBN_ENT_FEATURE 0x40000000

// Features are addressed by their index on the layer or by their entity id, which lies outside
// the table: ids from KBN_FEATURE_ID_BASE up; kbn__data_getv gives a feature's "kind" and "parent".
#define KBN_FEATURE_ID_BASE 0x40000000
// Feature types (the low four bits of a feature's flag word).
#define KBN_FEAT_LINE 0
#define KBN_FEAT_PAD 1
#define KBN_FEAT_SURFACE 2
#define KBN_FEAT_ARC 3

// ---- Entities -----------------------------------------------------------------------------
// A named value of kbn__data_getv: value is the address of the destination. Names:
// "name" (char[KBN_NAME_SIZE]), "kind" (int), "parent" (int; -1 for a job), "job_lstid" (int; jobs
// only), "units" (int; jobs only: 0 imperial, 1 metric). Features know only "kind" and "parent".
typedef struct KbnDataVal {
    const char* name;
    void* value;
} KbnDataVal;

// Looks an entity up by kind and exact name under its parent: kind 0 job (parent -1), 1 step (a
// job), 3 layer (a step), 8 checklist (a step), 9 attribute table (the library job). Not found:
// *exists false, *id -1, status 0.
int kbn__data_exists(int kind, const char* name, int parent, int reserved, bool* exists, int* id);
int kbn__data_id2name(int id, char* name);
// Fills n named values in order; a failing name stops there (earlier ones stay written).
int kbn__data_getv(int id, KbnDataVal* values, int n);

// ---- Layers -------------------------------------------------------------------------------
// Layer types (one bit each; masks combine them, -1 any): copper is 7.
#define KBN_LYR_SIGNAL 0x1
#define KBN_LYR_POWER_GROUND 0x2
#define KBN_LYR_MIXED 0x4
#define KBN_LYR_SOLDER_MASK 0x8
#define KBN_LYR_SILK_SCREEN 0x10
#define KBN_LYR_SOLDER_PASTE 0x20
#define KBN_LYR_DRILL 0x40
#define KBN_LYR_ROUT 0x80
#define KBN_LYR_DOCUMENT 0x100
#define KBN_LYR_COMPONENT 0x1000
#define KBN_LYR_COPPER 0x7
// Sides (bits; masks combine them, -1 any). "both" is top and bottom at once (3).
#define KBN_SIDE_TOP 0x1
#define KBN_SIDE_BOTTOM 0x2
#define KBN_SIDE_INNER 0x4
#define KBN_SIDE_NONE 0x8
// Contexts (bits; -1 any).
#define KBN_CTX_BOARD 0x1
#define KBN_CTX_MISC 0x2
// Polarity, drill types, named subtypes.
#define KBN_POL_POSITIVE 0
#define KBN_POL_NEGATIVE 1
#define KBN_DRILL_THROUGH 0
#define KBN_DRILL_BLIND_TOP 1
#define KBN_DRILL_BLIND_BOTTOM 2
#define KBN_DRILL_BURIED 3
#define KBN_SUBTYPE_NONE 0
#define KBN_SUBTYPE_COVERLAY 0x8000
#define KBN_SUBTYPE_COVERCOAT 0x10000

// A layer's record. Its fourth and fifth words are the two layer-class words (context, type).
typedef struct KbnLayerRec {
    int id;
    int step;
    int row;        // 1-based row in the job's matrix
    int context;    // KBN_CTX_*
    int type;       // KBN_LYR_*
    int side;       // KBN_SIDE_*
    int polarity;   // KBN_POL_*
    int subtype;    // KBN_SUBTYPE_*
    int plated;     // 0 or 1
    int drill_type; // KBN_DRILL_* (drill layers), else -1
    int drill_from; // first and last matrix rows a drill layer spans, else -1
    int drill_to;
    char name[KBN_NAME_SIZE];
} KbnLayerRec;

// The layers of a step in matrix order, one per call: the masks select by type, context and side
// (a layer matches a mask it shares a bit with; -1 any). *cursor starts at 0 and is advanced by the
// library; *lyr_id becomes -1 (and name empty) after the last one. name may be null.
int kbn__lst_lyr_next_id(int step, int reserved, int type_mask, int context_mask, int side_mask, int* cursor,
                         char* name, int* lyr_id);
// Number of matching layers of a step or of a job's layer matrix (a "job_lstid").
int kbn__lst_lyr_num(int step_or_list, int reserved, int type_mask, int context_mask, int side_mask, int* count);
int kbn__lst_lyr_get_side_by_lyrid(int layer, int* side);
// *found is false (status 0) when the id is not a layer.
int kbn__lst_lyrid2lyr_struc(int layer, KbnLayerRec* rec, bool* found);
int kbn__lst_lyr_drill_type(int layer, int* drill_type);
int kbn__lst_lyr_get_subtype(int layer, int* subtype);
// Name of a named subtype ("coverlay", "covercoat"); other codes fail with KBN_ERR_ARGS.
int kbn__lst_lyr_subtype_to_name(int subtype, char* name);

// Layer filters. A filter text is terms joined by "&": "key=value|value..." with the keys type,
// side, context, polarity (values as in the job description, without regard to case) and name
// (patterns with "*"); a term without "=" is a name pattern. An empty text accepts every layer.
#define KBN_FILTER_TERMS 8
#define KBN_FILTER_PATTERN_SIZE 256
typedef struct KbnLayerFilter {
    int ready; // set by kbn__lst_filter_init_default
    int num_terms;
    struct {
        int key;                                // 1 type, 2 side, 3 context, 4 polarity, 5 name
        int mask;                               // the bits of the values (keys 1 to 4)
        char patterns[KBN_FILTER_PATTERN_SIZE]; // key 5: patterns joined by "|"
    } terms[KBN_FILTER_TERMS];
} KbnLayerFilter;

int kbn__lst_filter_init_default(KbnLayerFilter* filter);
int kbn__lst_filter_from_text(const char* text, int reserved, KbnLayerFilter* filter);
// *result is 1 when the layer passes every term, else 0.
int kbn__lst_filter_check_id(int layer, const KbnLayerFilter* filter, int* result);

// ---- Steps --------------------------------------------------------------------------------
// The design tests (these seven) and kbn__eda_get_edaid take a step or a layer; a layer is
// answered for its step.
int kbn__stp_is_microvia_design(int step, int reserved1, int reserved2, bool* flag);
int kbn__stp_is_hdi_design(int step, int reserved1, int reserved2, bool* flag);
int kbn__stp_is_sqa_design(int step, int reserved1, int reserved2, bool* flag);
int kbn__stp_is_backdrill_design(int step, int reserved1, int reserved2, bool* flag);
int kbn__stp_is_rigid_flex_design(int step, int reserved1, int reserved2, bool* flag);
// Whether the step is a parts-library step.
int kbn__stp_is_mrk(int step, bool* flag);
// Whether the step is marked for assembly analysis: kind 0 from its EDA data, 1 from the parts
// library.
int kbn__stp_is_dfa(int step, int kind, bool* flag);
int kbn__stp_is_lyr_plated(int layer, bool* flag);
// A design property of the step (ids 0 to 37). Distances are answered in units code 4 (pix,
// 10,160,000 per inch), ratios as they are. A property the job does not give is not valid
// (*valid false, *number 0, text empty). text (nullable, KBN_VALUE_SIZE) gets the number as text.
int kbn__stp_get_dprp(int step, int prop_id, char* text, double* number, bool* valid);

// ---- Attributes ---------------------------------------------------------------------------
// Definition types and classes.
#define KBN_ATTR_BOOL 0
#define KBN_ATTR_TEXT 1
#define KBN_ATTR_OPTION 2
#define KBN_ATTR_INT 3
#define KBN_ATTR_FLOAT 4
#define KBN_ATTR_CLASS_SYSTEM 0
#define KBN_ATTR_CLASS_USER 14
// Units codes of definitions: 0 inch, 1 mm, 2 mil, 3 micron, 4 pix, 30 oz/ft^2, 31 g/m^2; -1 none.
#define KBN_UNITS_NONE (-1)

// An attribute definition of the table "attr" of the library job "cartanolib".
typedef struct KbnAttrDef {
    int num;        // its number
    int type;       // KBN_ATTR_*
    int ent_mask;   // the entity types that carry it (KBN_ENT_* bits)
    int attr_class; // KBN_ATTR_CLASS_*
    int units;      // float definitions: its units code, else -1
    int int_min;    // integer range (integer definitions)
    int int_max;
    int int_default;  // integer default; boolean default 0 or 1
    double float_min; // float range, in its units
    double float_max;
    double float_default;
    int num_options;    // option names (option definitions) or suggested texts (text definitions)
    int default_option; // index of the default option or suggested text, -1 none
    char name[KBN_NAME_SIZE];
    char display[KBN_NAME_SIZE];
} KbnAttrDef;

// One attribute value. Float values are in the definition's units.
typedef struct KbnAttrVal {
    int attr_num; // -1: no value
    int type;     // KBN_ATTR_*
    int ival;     // boolean 0/1, option index, integer; for a feature's text value its text index
    int reserved;
    double fval; // float value
    char* text;  // text value of a job, step or layer: owned, released by kbn__atr_val_free
} KbnAttrVal;

// Number of the attribute of the table (the attribute table, or the library job) whose entity mask
// shares a bit with mask (-1 any); -1 when there is none.
int kbn__atr_name2num(int table, const char* name, int mask, int* num);
// As kbn__atr_name2num for the attributes that the entity's job carries; -1 when its job does not
// carry the attribute (the library job carries all).
int kbn__atr_num(int entity, const char* name, int mask, int* num);
// The definition of a number; table: the attribute table or any entity.
int kbn__atr_num2attr(int table, int num, KbnAttrDef** def);
// Walks the definitions whose mask shares a bit with ent_mask: *position holds the number of the
// previous definition (-1 to start) and receives the next one's number, or -1 (and *def null)
// after the last one. Given an entity, only the attributes its job carries are walked.
int kbn__atr_next(int table, int reserved, int ent_mask, int* position, KbnAttrDef** def);
// *exists false (status 0) for an unknown name.
int kbn__atr_name2type(const char* name, bool* exists, int* type);
// Range, default and units of a float definition; each output may be null.
int kbn__atr_get_float_definition(const char* name, double* min, double* max, double* def, int* units);
// Options of an option definition; the arrays belong to the library. *current: default option.
int kbn__atr_get_opt_definition(const char* name, char*** options, int* count, char** current, int reserved);
// Suggested texts of a text definition (each output may be null): *index is the default text's
// index, or -1. min_len is 0 and max_len 63 for every text definition.
int kbn__atr_get_text_with_opts_definition(const char* name, int* min_len, int* max_len, char** default_text,
                                           void* reserved1, void* reserved2, char*** texts, int* count, int* index);
// The default value of a definition (the entity only has to exist).
int kbn__atr_def2val(int entity, int num, KbnAttrVal* value);
// A value as text in its definition's units. A feature's text value needs its layer as entity.
int kbn__atr_get_val_str(int entity, const KbnAttrVal* value, char* text);
// As kbn__atr_get_val_str; with convert non-zero a length value is written in the given units.
int kbn__atr_get_val_str_by_units2(int entity, const KbnAttrVal* value, char* text, int convert, int units);
int kbn__atr_val_free(int entity, KbnAttrVal* value);

// Values of jobs, steps and layers. An entity without a value of a carried attribute has its
// definition's default. Texts: booleans "yes"/"no", options their name, numbers in C notation.
int kbn__etr_name2val(int entity, const char* name, KbnAttrVal* value);
int kbn__etr_get_val(int entity, int num, KbnAttrVal* value);
int kbn__etr_get_val_str(int entity, int num, char* text);
// units: a length units code (0 to 4) converts a length value; -1 or any other code does not.
int kbn__etr_get_val_str_by_units(int entity, int num, char* text, int units);
// As kbn__etr_get_val_str_by_units into a buffer of KBN_LONG_TEXT_SIZE bytes.
int kbn__etr_get_str(int entity, int num, char* text, int units);

// A feature's values, one entry per attribute number: values must hold at least as many entries as
// the library has definitions (KBN_MAX_ATTRIBUTES always suffices); entries of attributes the
// feature does not carry get attr_num -1. feature: index on the layer or feature id.
int kbn__fatr_get_f(int layer, int reserved, int feature, KbnAttrVal* values);
// One feature value (an entry of kbn__fatr_get_f) as text in the given units; an entry without
// value gives the empty text. text: KBN_VALUE_SIZE bytes.
int kbn__fatr_get_strs_by_units(int layer, const KbnAttrVal* value, int units, const char* name, int reserved,
                                char* text);

// ---- EDA data and the parts-library vocabulary --------------------------------------------
// The step's EDA data, or -1 when it has none.
int kbn__eda_get_edaid(int step, int* eda);
// 0 when the name is a lead form of the parts library (case ignored), else KBN_ERR_ARGS.
int kbn__eda_get_pkg_lead_form_valid(const char* name);
// Number of names of a vocabulary of the parts library that match the pattern ("*" any run of
// characters, case ignored).
int kbn__eda_search_extform_names(const char* pattern, int* count);
int kbn__eda_search_subtype2character(const char* pattern, int* count);
int kbn__eda_search_position_names(const char* pattern, int* count);
int kbn__eda_search_package_type(const char* pattern, int* count);
// The parts library's package types (index = package-type code); freed with
// gen__str_list_text_free.
int kbn__eda_get_mrk_pkg_types(char*** names, int* count);
// Description of a package-type code, allocated (gen__mem_free); null for an unknown code.
char* kbn__eda_mrk_pkg_type_description(int pkg_type);

// ---- Entities: changes ----------------------------------------------------------------------
// Sets named values: only a checklist's "name" (char*, at most 64 characters; not empty).
int kbn__data_setv(int id, KbnDataVal* values, int n);
// Removes a checklist with its actions; its id is never reused.
int kbn__data_close(int id);
// Marks a checklist temporary (flag 1) or not (0): the flag KBN_ENTITY_TEMPORARY of its entry.
int kbn__data_temporary_set(int id, int flag);

// ---- Checklists and their analysis actions ---------------------------------------------------
// The fixed-size action record (1,664 bytes). kbn__act_create fills it; the caller hands it on.
#define KBN_ACT_RECORD_SIZE 1664
typedef struct KbnActRec {
    int serial; // the library's number of the new action, 0 when unused
    int flags;
    char name[KBN_NAME_SIZE]; // the action's name in the checklist
    char uid[KBN_NAME_SIZE];  // the analysis it runs
    char reserved[KBN_ACT_RECORD_SIZE - 2 * sizeof(int) - 2 * sizeof(char[KBN_NAME_SIZE])];
} KbnActRec;

// Whether the step has a checklist of that name: *exists, *id (-1 none); *actions (nullable)
// gets its number of actions.
int kbn__act_chklist_exists(const char* name, int step, bool* exists, int* actions, int* id);
// A new empty checklist of the step; *id its id. A name the step uses already is refused.
int kbn__act_chklist_create(const char* name, int step, int reserved, int* id);
// A new analysis action running the analysis: the record (zero-filled by the caller) receives
// its number, name and analysis. reserved arguments: pass 0, 0, 0, null, 1, 0.
int kbn__act_create(const char* analysis, int r1, int r2, int r3, void* r4, KbnActRec* rec, int r5, int r6);
// Reads the action's rule file folder/file back into the action: header lines (".name" ...),
// the script lines, and the sections ".vars", ".pdef", ".ranges". The file must exist.
int kbn__act_chklist_reread_erf_no_validation(KbnActRec* rec, const char* folder, const char* file);
// Appends the action of the record to the checklist.
int kbn__act_add_smart(int chk, KbnActRec* rec);
// Tags a checklist with the classification set and classification it was made for.
int kbn__act_set_adm_data(int chk, const char* set, const char* classification);
// The classification set and classification a checklist was tagged with (empty texts when it was
// never tagged): copies the caller frees with gen__mem_free; either pointer may be null.
int kbn__act_get_adm_data(int chk, char** set, char** classification);
int kbn__act_chklist_set_read(int chk, int state);
// The checklist's information value: its number of actions.
int kbn__act_get_info(int chk, int* info, int reserved);
// The analysis the checklist's action runs (its uid) into name (KBN_NAME_SIZE bytes); actions
// are numbered from 1 in the order they were added.
int kbn__act_get_uid(int chk, int act, char* name);

#ifdef __cplusplus
}
#endif
