"""THE click table: where each control is, in pixels relative to the main window at its default
size (1920x1080), with the side menu's sections as a first run shows them (all closed). The render
view fills x 0 to 1543, the side menu's dock the rest. One name per control, sorted by menu section,
a comment for each; a control that moves when a section above it opens gets its own name for that
state."""

POSITIONS = {
    # The render view. A point over the model's lower block as one eye's full view shows it
    # ("Left Eye" or "Right Eye" display mode).
    "render_view_center": (772, 540),
    "render_view_model_block": (772, 750),
    # Below the model in every display mode: a click there takes the keyboard focus from the side
    # menu (a value field's blinking caret) and changes nothing in the scene.
    "render_view_background": (772, 1040),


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

    # The video section, open with every other section closed: the playback buttons, the
    # progress track (from x 1567 to 1892) and the stereo layout of images and videos, per file.
    "video_seek_back": (1686, 434),
    "video_pause": (1736, 434),
    "video_seek_forward": (1780, 434),
    "video_track_middle": (1729, 467),
    "side_by_side_checkbox": (1860, 553),
    "top_bottom_checkbox": (1860, 606),
    "stretch_checkbox": (1860, 659),
    "switch_eyes_for_asset_checkbox": (1860, 712),

    # The image and light section, open with every other section closed: the per-file values'
    # fields, where a typed number is taken once the typing pauses, and the wireframe box.
    "gain_field": (1850, 475),
    "contrast_field": (1850, 522),
    "light_intensity_field": (1850, 569),
    "wireframe_checkbox": (1872, 624),
    # The gain slider's handle at 0 (the bar's middle), and a point past the bar's right end, where
    # a drag proposes the top of the range.
    "gain_slider_middle": (1710, 480),
    "gain_slider_past_end": (1835, 480),

    # The camera section, open with every other section closed, and the rows of its display
    # mode's list while the list is open.
    "camera_fit_scene": (1730, 528),
    "camera_display_mode": (1785, 579),
    "camera_display_mode_stereo": (1785, 574),
    "camera_display_mode_mono": (1785, 608),
    "camera_display_mode_left_eye": (1785, 642),
    "camera_display_mode_right_eye": (1785, 676),
    "switch_eyes_global_checkbox": (1872, 630),
    "camera_separation_field": (1850, 680),
    "convergence_field": (1850, 726),
    "pop_out_field": (1850, 770),
    "separation_follows_convergence_checkbox": (1860, 856),

    # The cursor section, open with every other section closed.
    "cursor_display_mode": (1785, 579),
    "cursor_type": (1750, 659),
    "cursor_size_field": (1840, 726),
}

# Parts of the window that a check crops, as (x, y, width, height) in the same coordinates.
REGIONS = {
    "render_view": (0, 0, 1544, 1080),
    # The sections' scrolling column, between the browser and the footer.
    "side_menu_sections": (1548, 352, 372, 626),
    # The video section open alone: its three buttons, and the label of the time and the duration.
    "video_buttons": (1650, 405, 160, 60),
    "video_time_label": (1790, 472, 120, 26),
    # The image and light section open alone: the gain's value field.
    "gain_field": (1790, 458, 125, 34),
    # The browser's busy indicator, at the top right of the file list (over its first row).
    "busy_indicator": (1874, 205, 34, 34),
}
