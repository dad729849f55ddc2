// Part of the coding subsystem.
