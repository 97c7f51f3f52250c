"""The scenarios, one module per subject; importing the package registers
every one of them (driver.registry)."""

from driver.registry import SCENARIOS

# Plain imports, which a reader of imports (the bundle's test of the files
# e2e.py needs) follows, as it does not follow importlib's.
from scenarios import (command_lines, data_file, failure_text, keys_and_mouse,  # noqa: F401
                       messages, release_zip, shell, window)

# The order --list gives, and so the order that ctest and the bundle's runner
# run them in: a new scenario goes in here too.
LISTED = (
    "window_layout",
    "window_picture",
    "list_scrolls_with_30_entries",
    "enter_starts_selected_row",
    "alt_e_starts_selected_row",
    "end_enter_starts_row_99_of_100",
    "mouse_selects_and_clicks_end",
    "enter_without_selection_starts_nothing",
    "keys_reach_the_copy_brought_forward",
    "escape_closes",
    "alt_f4_closes",
    "enter_on_cancel_closes",
    "close_box_closes",
    "version_message",
    "enter_on_shutdown_shows_message",
    "tab_order_and_default_button",
    "empty_list_and_mouse_buttons",
    "starts_a_program_named_without_path_or_extension",
    "data_file_in_each_encoding_notepad_saves",
    "data_file_in_the_ansi_code_page",
    "release_zip_unpacked_into_a_japanese_folder",
    "release_zip_on_a_windows_whose_code_page_is_not_japanese",
    "missing_data_file",
    "data_file_ends_inside_pair",
    "empty_command_line",
    "missing_program",
    "too_long_command_line",
    "shell_opens_what_the_run_box_opens",
    "whole_line_names_the_program_or_document",
    "app_paths_name_of_a_64_bit_program",
    "shortcut_to_a_program_in_the_64_bit_program_files",
    "shell_opens_a_folder",
    "shell_cannot_open_either",
    "relative_paths_mean_the_program_folder",
    "environment_variables_expand",
    "url_with_blanks_goes_whole",
    "blank_command_line",
    "full_width_space_in_a_command_line",
    "data_file_ends_in_empty_lines",
    "data_file_with_mixed_line_ends",
    "long_line_without_blanks_fits_the_screen",
    "blank_lines_between_entries_are_named",
    "empty_lines_at_the_end_in_an_even_number",
    "a_row_with_a_lone_line_feed_starts_nothing",
    "a_last_line_of_blanks_is_an_empty_line",
    "a_variable_that_is_not_set_is_named",
    "every_box_says_what_to_do_and_fits_the_screen",
)


def listed():
    """Every scenario's name, in LISTED's order; fails when LISTED and the
    registered scenarios differ."""
    unlisted = [name for name in SCENARIOS if name not in LISTED]
    missing = [name for name in LISTED if name not in SCENARIOS]
    if unlisted or missing or len(set(LISTED)) != len(LISTED):
        raise ValueError(f"scenarios not in LISTED: {unlisted}; listed but not registered: "
                         f"{missing}; or a name listed twice")
    return list(LISTED)
