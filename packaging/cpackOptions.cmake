# SPDX-License-Identifier: BSD-3-Clause
# cpackOptions.cmake --
#	Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the
#	.rpm takes the rpm component, with its own package folder and
#	launcher, instead of the .deb's.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL Unspecified rpm)
endif()
