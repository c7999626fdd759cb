# Warnings for the project's own targets (never for the JUCE library).
add_library(cq7_warnings INTERFACE)
target_compile_options(cq7_warnings INTERFACE -Wall -Wextra)
