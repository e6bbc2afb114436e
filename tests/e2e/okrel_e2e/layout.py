"""THE click table: where each control is, in pixels relative to the main window at its default
size (1920x1080), with the side menu's sections as a first run shows them (all closed). The render
view fills x 0 to 1543, the side menu's dock the rest. One name per control, sorted by menu section,
a comment for each; a control that moves when a section above it opens gets its own name for that
state."""

POSITIONS = {
    # The render view.
    "render_view_center": (772, 540),

    # The browser: the folder list (row 0 is the root folder) and the file list of the chosen
    # folder, its rows numbered from 1 in name order.
    "browse_button": (1705, 46),
    "browser_folder_0": (1620, 87),
    "browser_folder_1": (1620, 105),
    "browser_file_1": (1620, 211),
    "browser_file_2": (1620, 229),
    "browser_file_3": (1620, 247),
    "browser_file_4": (1620, 265),

    # Below the last section header: nothing there reacts to the pointer, which rests here while
    # the window is compared (a button under it would be drawn hovered, or not, by timing).
    "menu_rest": (1700, 980),

    # The section headers' open/close toggles, all sections closed. An open section pushes the
    # headers below it down.
    "video_section_toggle": (1587, 375),
    "image_light_section_toggle": (1587, 423),
    "camera_section_toggle": (1587, 472),
    "cursor_section_toggle": (1587, 521),
    "navigation_section_toggle": (1587, 570),
    "misc_section_toggle": (1587, 619),

    # The video section, open with every other section closed: the stereo layout of images and
    # videos, per file.
    "side_by_side_checkbox": (1860, 553),
    "top_bottom_checkbox": (1860, 606),
    "stretch_checkbox": (1860, 659),
    "switch_eyes_for_asset_checkbox": (1860, 712),

    # The image and light section, open with every other section closed: the per-file values'
    # fields, where a typed number is taken once the typing pauses.
    "gain_field": (1850, 475),
    "contrast_field": (1850, 522),
    "light_intensity_field": (1850, 569),
}
