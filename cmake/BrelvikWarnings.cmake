# Warnings and common settings, linked by every target of the project.
add_library(brelvik_flags INTERFACE)
if(MSVC)
  target_compile_options(brelvik_flags INTERFACE /W4 /permissive- /utf-8)
else()
  target_compile_options(brelvik_flags INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endif()
