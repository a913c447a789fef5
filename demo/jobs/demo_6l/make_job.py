#!/usr/bin/env python3
"""Writes job.json, the description of the demo board: a 6-layer board (4.0 x 3.0 inch) with one
step "pcb", components on both sides, a through-drill layer and the step's design properties.

The description format is documented in platform/KBN/README.md. Run this script after changing
it; the output is deterministic.
"""
import json
import math
import os

BOARD_W, BOARD_H = 4.0, 3.0

MATRIX = [
    {"name": "comp_+_top", "type": "component", "side": "top"},
    {"name": "smt", "type": "solder_mask", "side": "top"},
    {"name": "top", "type": "signal", "side": "top",
     "attributes": {".copper_weight": 1.0, ".layer_hdi_type": "buildup"}},
    {"name": "l2", "type": "power_ground", "side": "inner",
     "attributes": {".copper_weight": 1.0, ".layer_hdi_type": "core"}},
    {"name": "l3", "type": "signal", "side": "inner",
     "attributes": {".copper_weight": 0.5, ".layer_hdi_type": "core", "user_impedance_class": "single_50"}},
    {"name": "l4", "type": "signal", "side": "inner",
     "attributes": {".copper_weight": 0.5, ".layer_hdi_type": "core", "user_impedance_class": "diff_100"}},
    {"name": "l5", "type": "power_ground", "side": "inner",
     "attributes": {".copper_weight": 1.0, ".layer_hdi_type": "core"}},
    {"name": "bottom", "type": "signal", "side": "bottom",
     "attributes": {".copper_weight": 1.0, ".layer_hdi_type": "buildup"}},
    {"name": "smb", "type": "solder_mask", "side": "bottom"},
    {"name": "comp_+_bot", "type": "component", "side": "bottom"},
    {"name": "drill", "type": "drill", "plated": True,
     "drill": {"type": "through", "from": "top", "to": "bottom"}},
]
COPPER = ["top", "l2", "l3", "l4", "l5", "bottom"]

ATTRIBUTE_DEFINITIONS = [
    {"name": ".producibility_level", "type": "option", "entities": ["job"],
     "options": ["LevelA", "LevelB", "LevelC"], "default": "LevelA"},
    {"name": ".board_thickness", "type": "float", "entities": ["job"], "units": "mil",
     "min": 0, "max": 500, "default": 62},
    {"name": ".customer", "type": "text", "entities": ["job"]},
    {"name": ".ipc_class", "type": "text", "entities": ["job"],
     "options": ["Class 1", "Class 2", "Class 3"], "default": "Class 2"},
    {"name": ".revision", "type": "text", "entities": ["step"]},
    {"name": ".panel_pieces", "type": "integer", "entities": ["step"], "min": 1, "max": 1000, "default": 1},
    {"name": ".copper_weight", "type": "float", "entities": ["layer"], "units": "oz/ft^2",
     "min": 0, "max": 10, "default": 1},
    {"name": ".layer_hdi_type", "type": "option", "entities": ["layer"], "options": ["buildup", "core"],
     "default": "core"},
    {"name": "user_impedance_class", "type": "option", "entities": ["layer"], "class": "user",
     "display": "Impedance class", "options": ["none", "single_50", "diff_100"]},
    {"name": ".comp_mount_type", "type": "option", "entities": ["component"],
     "options": ["other", "smt", "tht", "pressfit"]},
    {"name": ".comp_ignore", "type": "boolean", "entities": ["component"]},
    {"name": ".comp_ign_spacing", "type": "boolean", "entities": ["component"]},
    {"name": ".is_shield", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".is_shadowed", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".otherside_keepout", "type": "option", "entities": ["component"],
     "options": ["full_area", "pins_only", "pads_only"]},
    {"name": ".label_clearance", "type": "float", "entities": ["component"], "units": "mil", "max": 1000},
    {"name": ".num_local_fiducials", "type": "integer", "entities": ["component"], "max": 8},
    {"name": ".center_fiducial", "type": "boolean", "entities": ["component"]},
    {"name": ".local_fiducial_dist", "type": "float", "entities": ["component"], "units": "mil", "max": 10000},
    {"name": ".smd", "type": "boolean", "entities": ["feature"]},
    {"name": ".geometry", "type": "text", "entities": ["feature"]},
    {"name": ".pad_usage", "type": "option", "entities": ["feature"],
     "options": ["toeprint", "via", "g_fiducial", "l_fiducial", "tooling_pad", "bga"]},
    {"name": ".drill", "type": "option", "entities": ["feature"], "options": ["plated", "non_plated", "via"]},
    {"name": ".is_capped", "type": "boolean", "entities": ["feature"]},
    {"name": ".tear_drop", "type": "boolean", "entities": ["feature"]},
    {"name": ".via_type", "type": "option", "entities": ["feature"],
     "options": ["through", "blind", "buried", "micro", "back_drilled"]},
    {"name": ".feature_ignore", "type": "boolean", "entities": ["feature"]},
    {"name": ".test_point", "type": "boolean", "entities": ["feature"]},
    {"name": ".no_trace_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".no_text_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".no_copper_shape_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".no_tp_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".no_uncap_via_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".no_hole_under", "type": "boolean", "entities": ["component", "feature"]},
    {"name": ".tooling_hole", "type": "boolean", "entities": ["feature"]},
    {"name": ".mount_hole", "type": "boolean", "entities": ["feature"]},
]

# The host's step design properties: (name, value in mil, or a ratio); None: not known for the job.
DESIGN = [
    ("MinArBlindVia", None), ("MinArBuriedVia", None), ("MinArPressfitPth", None),
    ("MinArPth", 10.0), ("MinArVia", 6.0), ("MinHoleToHole", 12.0),
    ("MinSoldermaskClearanceBgaPads", 2.0), ("MinSoldermaskClearanceNpth", 5.0),
    ("MinSoldermaskClearancePthPads", 2.0), ("MinSoldermaskClearanceSmdPads", 2.0),
    ("MaxAspectRatioBlindVia", None), ("MaxAspectRatioBurriedVia", None),
    ("MaxAspectRatioPth", 1.55), ("MaxAspectRatioNpth", 0.5),
    ("TypicalTraceToTrace", 8.0), ("TypicalTraceToTraceInner", 8.0), ("TypicalTraceToTraceOuter", 8.0),
    ("TypicalTraceWidth", 8.0), ("TypicalTraceWidthInner", 8.0), ("TypicalTraceWidthOuter", 8.0),
    ("TypicalTraceToPad", 8.0), ("TypicalTraceToPadInner", 10.0), ("TypicalTraceToPadOuter", 8.0),
    ("TypicalPadToPad", 10.0), ("TypicalPadToPadInner", 12.0), ("TypicalPadToPadOuter", 10.0),
    ("MinNpthHoleToCopper", 20.0), ("MinPthHoleToCopper", 12.0), ("MinViaHoleToCopper", 10.0),
    ("MinBoardEdgeToCopper", 20.0), ("EdaMinPartPitch", 31.5), ("EdaMinPackageSize", 20.0),
    ("EdaMinSpacingBetweenPackages", 25.0), ("MrkMinPartPitch", None), ("MrkMinPackageSize", None),
    ("MrkMinSpacingBetweenPackages", None), ("StackedMicroVias", None), ("StaggeredMicroVias", None),
]
RATIOS = {"MaxAspectRatioBlindVia", "MaxAspectRatioBurriedVia", "MaxAspectRatioPth", "MaxAspectRatioNpth"}
DISPLAY = {
    "MinArBlindVia": "Min Annual Ring Blind Via", "MinArPth": "Min Annual Ring PTH",
    "MinArVia": "Min Annual Ring Via", "MaxAspectRatioPth": "Max Aspect Ratio PTH",
}

NETS = ["GND", "VCC", "3V3", "CLK", "RESET", "SDA", "SCL", "TX", "RX", "LED"]
SIGNALS = ["CLK", "RESET", "SDA", "SCL", "TX", "RX", "LED"]

# Packages: name, type, pitch, leads, body size; pad layout: list of (pin offsets, symbol).
PACKAGES = {
    "SOIC8": {"type": "SOIC", "pitch": 0.05, "leads": 8, "size": [0.19, 0.154]},
    "QFP32": {"type": "QFP", "pitch": 0.0315, "leads": 32, "size": [0.276, 0.276]},
    "BGA16": {"type": "BGA", "pitch": 0.0315, "leads": 16, "size": [0.16, 0.16]},
    "R0603": {"type": "CHIP", "pitch": 0.06, "leads": 2, "size": [0.063, 0.031]},
    "C0402": {"type": "CHIP", "pitch": 0.04, "leads": 2, "size": [0.04, 0.02]},
    "HDR2X5": {"type": "THT_CONNECTOR", "pitch": 0.1, "leads": 10, "size": [0.5, 0.2]},
    "FID1MM": {"type": "FIDUCIAL", "pitch": 0, "leads": 1, "size": [0.04, 0.04]},
    "SOT23": {"type": "SOT", "pitch": 0.0374, "leads": 3, "size": [0.114, 0.05]},
    "SOD123": {"type": "SOD", "pitch": 0.1, "leads": 2, "size": [0.14, 0.063]},
}


def pads_of(package):
    """(pin offset from the component's centre, pad symbol in mil) of every pin in pin order."""
    if package == "SOIC8":
        left = [((-0.12, 0.075 - 0.05 * i), "rect60x24") for i in range(4)]
        right = [((0.12, -0.075 + 0.05 * i), "rect60x24") for i in range(4)]
        return left + right
    if package == "QFP32":
        pins = []
        for side in range(4):
            for k in range(8):
                t = -0.11 + 0.0315 * k
                offset = [(-0.16, -t), (t, -0.16), (0.16, t), (-t, 0.16)][side]
                pins.append((offset, "oval50x14" if side % 2 == 0 else "oval14x50"))
        return pins
    if package == "BGA16":
        return [((-0.047 + 0.0315 * (i % 4), -0.047 + 0.0315 * (i // 4)), "r16") for i in range(16)]
    if package == "R0603":
        return [((-0.03, 0.0), "rect35x30"), ((0.03, 0.0), "rect35x30")]
    if package == "C0402":
        return [((-0.02, 0.0), "rect24x22"), ((0.02, 0.0), "rect24x22")]
    if package == "HDR2X5":
        return [((-0.2 + 0.1 * (i // 2), -0.05 + 0.1 * (i % 2)), "r60") for i in range(10)]
    if package == "FID1MM":
        return [((0.0, 0.0), "r40")]
    if package == "SOT23":
        return [((-0.0374, -0.045), "rect31x35"), ((0.0374, -0.045), "rect31x35"), ((0.0, 0.045), "rect31x35")]
    if package == "SOD123":
        return [((-0.065, 0.0), "rect36x48"), ((0.065, 0.0), "rect36x48")]
    raise ValueError(package)


# name, package, side, x, y, rotation, height (inch), pin nets, extra
COMPONENTS = [
    ("U1", "SOIC8", "top", 1.2, 1.5, 0, 0.069, ["VCC", "TX", "RX", "GND", "SDA", "SCL", "RESET", "3V3"], {}),
    ("U2", "QFP32", "top", 2.4, 1.6, 0, 0.063, None, {}),
    ("U3", "BGA16", "top", 3.2, 2.2, 0, 0.047, None, {}),
    ("J1", "HDR2X5", "top", 0.5, 1.5, 90, 0.335, ["VCC", "GND", "TX", "RX", "SDA", "SCL", "CLK", "RESET", "3V3", "GND"], {}),
    ("R1", "R0603", "top", 1.6, 1.0, 0, 0.022, ["SDA", "3V3"], {}),
    ("R2", "R0603", "top", 1.6, 0.9, 0, 0.022, ["SCL", "3V3"], {}),
    ("R3", "R0603", "top", 1.8, 2.3, 90, 0.022, ["RESET", "VCC"], {}),
    ("R4", "R0603", "top", 2.9, 0.8, 0, 0.022, ["LED", "VCC"], {}),
    ("R5", "R0603", "top", 3.3, 1.2, 0, 0.022, ["CLK", "GND"], {}),
    ("C1", "C0402", "top", 1.0, 1.9, 0, 0.022, ["VCC", "GND"], {}),
    ("C2", "C0402", "top", 1.4, 1.9, 0, 0.022, ["3V3", "GND"], {}),
    ("C3", "C0402", "top", 2.1, 2.0, 90, 0.022, ["VCC", "GND"], {}),
    ("C4", "C0402", "top", 2.8, 2.0, 90, 0.022, ["3V3", "GND"], {}),
    ("C5", "C0402", "top", 3.6, 1.8, 0, 0.022, ["VCC", "GND"], {}),
    ("FID1", "FID1MM", "top", 0.2, 0.2, 0, 0.0, [None], {}),
    ("FID2", "FID1MM", "top", 3.8, 0.2, 0, 0.0, [None], {}),
    ("FID3", "FID1MM", "top", 3.8, 2.8, 0, 0.0, [None], {}),
    ("R6", "R0603", "bottom", 1.3, 1.1, 0, 0.022, ["TX", "3V3"], {}),
    ("R7", "R0603", "bottom", 1.3, 1.2, 0, 0.022, ["RX", "3V3"], {}),
    ("R8", "R0603", "bottom", 2.6, 0.7, 90, 0.022, ["LED", "GND"], {}),
    ("R9", "R0603", "bottom", 3.0, 0.7, 90, 0.022, ["CLK", "GND"], {"active": False}),
    ("C6", "C0402", "bottom", 1.2, 1.5, 0, 0.022, ["VCC", "GND"], {}),
    ("C7", "C0402", "bottom", 2.4, 1.6, 0, 0.022, ["3V3", "GND"], {}),
    ("C8", "C0402", "bottom", 2.4, 1.2, 0, 0.022, ["VCC", "GND"], {}),
    ("C9", "C0402", "bottom", 3.2, 2.2, 0, 0.022, ["3V3", "GND"], {}),
    ("U4", "SOT23", "bottom", 2.0, 2.5, 0, 0.043, ["VCC", "GND", "3V3"], {}),
    ("D1", "SOD123", "bottom", 3.4, 0.6, 0, 0.0, ["LED", "GND"], {}),
]

MOUNT_TYPES = {"HDR2X5": "tht", "FID1MM": "other"}


def rnd(v):
    return round(v, 5)


def place(comp, offset):
    _, _, side, x, y, rot, _, _, _ = comp
    ox, oy = offset
    if side == "bottom":
        ox = -ox  # seen from the top, the bottom side is mirrored
    a = math.radians(rot)
    return [rnd(x + ox * math.cos(a) - oy * math.sin(a)), rnd(y + ox * math.sin(a) + oy * math.cos(a))]


def grow(symbol, by):
    """The symbol grown by `by` mil on every side (solder-mask openings)."""
    for form in ("rect", "oval"):
        if symbol.startswith(form):
            w, h = symbol[len(form):].split("x")
            return "%s%gx%g" % (form, float(w) + 2 * by, float(h) + 2 * by)
    return "%s%g" % (symbol[0], float(symbol[1:]) + 2 * by)


def build():
    layers = {name: [] for name in COPPER + ["smt", "smb", "drill"]}
    qfp_nets = (NETS * 4)[:32]
    bga_nets = (NETS * 2)[:16]
    pads_of_net = {n: [] for n in NETS}

    # Component pads.
    for comp in COMPONENTS:
        name, package, side, _, _, _, _, nets, _ = comp
        pins = pads_of(package)
        if nets is None:
            nets = qfp_nets if package == "QFP32" else bga_nets
        copper = "top" if side == "top" else "bottom"
        mask = "smt" if side == "top" else "smb"
        tht = package == "HDR2X5"
        for i, (off, symbol) in enumerate(pins):
            at = place(comp, off)
            net = nets[i]
            pad = {"type": "pad", "symbol": symbol, "at": at}
            if net:
                pad["net"] = net
            pad["component"] = name
            attrs = {}
            if package == "FID1MM":
                attrs = {".pad_usage": "g_fiducial", ".geometry": "fid_r40", ".smd": True}
            elif package == "BGA16":
                attrs = {".pad_usage": "bga", ".geometry": "bga_r16", ".smd": True}
            elif tht:
                attrs = {".geometry": "tht_r60_d40"}
            else:
                attrs = {".geometry": "smd_" + symbol, ".smd": True}
            pad["attributes"] = attrs
            if tht:
                for layer in COPPER:
                    plane_net = {"l2": "GND", "l5": "VCC"}.get(layer)
                    if plane_net is None:
                        layers[layer].append(dict(pad))
                    elif net != plane_net:
                        layers[layer].append({"type": "pad", "symbol": "r80", "at": at, "negative": True})
                layers["smt"].append({"type": "pad", "symbol": grow(symbol, 2), "at": at})
                layers["smb"].append({"type": "pad", "symbol": grow(symbol, 2), "at": at})
                layers["drill"].append({"type": "pad", "symbol": "r40", "at": at, "net": net,
                                        "attributes": {".drill": "plated", ".geometry": "tht_r60_d40"}})
            else:
                layers[copper].append(pad)
                opening = "r120" if package == "FID1MM" else grow(symbol, 2)
                layers[mask].append({"type": "pad", "symbol": opening, "at": at})
            if net:
                pads_of_net[net].append((copper, at))

    # Vias: a grid of 24 through vias; four of them are left open in the solder mask.
    vias = []
    for row in range(4):
        for col in range(6):
            x = rnd(0.9 + 0.5 * col)
            y = rnd(0.45 + 0.7 * row)
            vias.append(([x, y], NETS[(row * 6 + col) % len(NETS)]))
    for i, (at, net) in enumerate(vias):
        for layer in COPPER:
            plane_net = {"l2": "GND", "l5": "VCC"}.get(layer)
            if plane_net is None:
                pad = {"type": "pad", "symbol": "r24", "at": at, "net": net,
                       "attributes": {".geometry": "via_r24_d12"}}
                if layer in ("top", "bottom"):
                    pad["attributes"][".pad_usage"] = "via"
                layers[layer].append(pad)
            elif net != plane_net:
                layers[layer].append({"type": "pad", "symbol": "r36", "at": at, "negative": True})
        if i % 6 == 5:
            layers["smt"].append({"type": "pad", "symbol": "r28", "at": at})
            layers["smb"].append({"type": "pad", "symbol": "r28", "at": at})
        layers["drill"].append({"type": "pad", "symbol": "r12", "at": at, "net": net,
                                "attributes": {".drill": "via", ".geometry": "via_r24_d12"}})

    # Mounting holes at the corners: not plated, cleared on every layer.
    for at in ([0.15, 1.5], [3.85, 1.5], [2.0, 0.15], [2.0, 2.85]):
        layers["drill"].append({"type": "pad", "symbol": "r125", "at": at,
                                "attributes": {".drill": "non_plated", ".geometry": "npth_r125"}})
        for layer in ("l2", "l5"):
            layers[layer].append({"type": "pad", "symbol": "r165", "at": at, "negative": True})
        layers["smt"].append({"type": "pad", "symbol": "r135", "at": at})
        layers["smb"].append({"type": "pad", "symbol": "r135", "at": at})

    # Traces: each signal pad runs to the nearest via of its net on its own layer (an L-shaped
    # route); the inner signal layers join the vias of each signal net in turn.
    via_at = {}
    for at, net in vias:
        via_at.setdefault(net, []).append(at)
    for net in NETS:
        targets = via_at.get(net, [])
        if net in ("GND", "VCC") or not targets:
            continue
        for layer, at in pads_of_net[net]:
            best = min(targets, key=lambda v: abs(v[0] - at[0]) + abs(v[1] - at[1]))
            corner = [best[0], at[1]]
            layers[layer].append({"type": "line", "symbol": "r8", "from": at, "to": corner, "net": net})
            layers[layer].append({"type": "line", "symbol": "r8", "from": corner, "to": best, "net": net})
    for k, net in enumerate(SIGNALS):
        points = via_at.get(net, [])
        layer = "l3" if k % 2 == 0 else "l4"
        for a, b in zip(points, points[1:]):
            layers[layer].append({"type": "line", "symbol": "r6", "from": a, "to": b, "net": net})
    # Rounded corners of the clock trace on top: four quarter arcs.
    cx, cy, r = 3.5, 0.45, 0.1
    for q in range(4):
        a0, a1 = math.radians(90 * q), math.radians(90 * (q + 1))
        layers["top"].append({"type": "arc", "symbol": "r8",
                              "from": [rnd(cx + r * math.cos(a0)), rnd(cy + r * math.sin(a0))],
                              "to": [rnd(cx + r * math.cos(a1)), rnd(cy + r * math.sin(a1))],
                              "center": [cx, cy], "clockwise": False, "net": "CLK"})

    # Planes and a ground pour on the bottom.
    inset = 0.02
    outline = [[inset, inset], [BOARD_W - inset, inset], [BOARD_W - inset, BOARD_H - inset], [inset, BOARD_H - inset]]
    layers["l2"].insert(0, {"type": "surface", "points": outline, "net": "GND"})
    layers["l5"].insert(0, {"type": "surface", "points": outline, "net": "VCC"})
    layers["bottom"].insert(0, {"type": "surface", "net": "GND",
                                "points": [[0.3, 2.55], [1.6, 2.55], [1.6, 2.9], [0.3, 2.9]]})

    # For the attribute-assignment tables: two probe pads and a local fiducial on top, and two
    # unplated tooling holes (126 mil).
    for at, net in (([0.3, 0.15], "RESET"), ([0.45, 0.15], "TX")):
        layers["top"].append({"type": "pad", "symbol": "r40", "at": at, "net": net,
                              "attributes": {".geometry": "tp_r40"}})
    layers["top"].append({"type": "pad", "symbol": "r40", "at": [3.7, 2.85],
                          "attributes": {".geometry": "fid_local_r40"}})
    for at in ([0.15, 0.15], [3.85, 2.85]):
        layers["drill"].append({"type": "pad", "symbol": "r126", "at": at,
                                "attributes": {".drill": "non_plated", ".geometry": "npth_r126"}})
    return layers


def components_json():
    out = []
    for name, package, side, x, y, rot, height, _, extra in COMPONENTS:
        c = {"name": name, "package": package, "side": side, "at": [x, y], "rotation": rot, "height": height}
        c.update(extra)
        c["attributes"] = {".comp_mount_type": MOUNT_TYPES.get(package, "smt")}
        out.append(c)
    return out


def summary_definitions():
    defs = []
    for name, _ in DESIGN:
        d = {"name": name, "type": "float", "display": DISPLAY.get(name, name)}
        if name in RATIOS:
            d.update({"min": 0, "max": 100, "text": "1"})
        else:
            d.update({"units": "mil", "min": 0, "max": 1000, "text": "5"})
        defs.append(d)
    defs.append({"name": "HasBlindVias", "type": "boolean", "display": "Has Blind Vias"})
    defs.append({"name": "SurfaceFinish", "type": "option", "display": "Surface Finish",
                 "options": ["HASL", "ENIG", "OSP", "ImAg"]})
    defs.append({"name": "CopperLayers", "type": "integer", "display": "Copper Layers", "min": 1, "max": 128})
    return defs


def step_json():
    layers = build()
    design, summary = {}, {}
    for name, value in DESIGN:
        if value is None:
            continue
        design[name] = value if name in RATIOS else "%gmil" % value
        summary[name] = value
    summary.update({"HasBlindVias": False, "SurfaceFinish": "ENIG", "CopperLayers": 6})
    return {
        "name": "pcb",
        "attributes": {".revision": "B", ".panel_pieces": 4},
        "design_kinds": ["dfa"],
        "design_properties": design,
        "summary": summary,
        "nets": NETS,
        "eda": {
            "packages": [dict({"name": n}, **p) for n, p in PACKAGES.items()],
            "components": components_json(),
        },
        "layers": {name: {"features": feats} for name, feats in layers.items()},
    }


def dump(job):
    """JSON with one feature, component or definition per line."""
    def inline(v):
        return json.dumps(v, separators=(", ", ": "))

    def block(items, indent):
        pad = " " * indent
        return "[\n" + ",\n".join(pad + inline(i) for i in items) + "\n" + " " * (indent - 2) + "]"

    step = job["steps"][0]
    lines = ["{"]
    for key in ("version", "name", "units"):
        lines.append('  "%s": %s,' % (key, inline(job[key])))
    lines.append('  "attribute_definitions": %s,' % block(job["attribute_definitions"], 4))
    lines.append('  "summary_definitions": %s,' % block(job["summary_definitions"], 4))
    lines.append('  "attributes": %s,' % inline(job["attributes"]))
    lines.append('  "layers": %s,' % block(job["layers"], 4))
    lines.append('  "steps": [')
    lines.append("    {")
    for key in ("name", "attributes", "design_kinds", "design_properties", "summary", "nets"):
        lines.append('      "%s": %s,' % (key, inline(step[key])))
    lines.append('      "eda": {')
    lines.append('        "packages": %s,' % block(step["eda"]["packages"], 10))
    lines.append('        "components": %s' % block(step["eda"]["components"], 10))
    lines.append("      },")
    lines.append('      "layers": {')
    entries = []
    for name, content in step["layers"].items():
        entries.append('        "%s": {"features": %s}' % (name, block(content["features"], 12)))
    lines.append(",\n".join(entries))
    lines.append("      }")
    lines.append("    }")
    lines.append("  ]")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main():
    job = {
        "version": 1,
        "name": "demo_6l",
        "units": "inch",
        "attribute_definitions": ATTRIBUTE_DEFINITIONS,
        "summary_definitions": summary_definitions(),
        "attributes": {".producibility_level": "LevelB", ".board_thickness": 62,
                       ".customer": "Demo Electronics", ".ipc_class": "Class 3"},
        "layers": MATRIX,
        "steps": [step_json()],
    }
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "job.json"), "w") as f:
        f.write(dump(job))


if __name__ == "__main__":
    main()
