// Part of the filter subsystem.
