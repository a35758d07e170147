# The Win32 program: framework, storage commands, windows and resources.
