# Where the power helper's installation puts its files, for the install rules
# (powerhelper/) and for the main program, which checks that they are there.
# Units and activation files go under the prefix, where systemd and the bus
# search them (/usr and /usr/local alike); the bus reads policies, and polkit
# its actions, only under /usr/share or /etc.
include(GNUInstallDirs)

set(QUANDREL_SYSTEMD_UNIT_DIR "lib/systemd/system"
  CACHE STRING "Folder of systemd system units (relative: under the prefix)")
set(QUANDREL_DBUS_SERVICE_DIR "${CMAKE_INSTALL_DATADIR}/dbus-1/system-services"
  CACHE STRING "Folder of D-Bus system service activation files (relative: under the prefix)")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(quandrel_policy_dir "/usr/share/dbus-1/system.d")
else()
  set(quandrel_policy_dir "/etc/dbus-1/system.d")
endif()
set(QUANDREL_DBUS_POLICY_DIR "${quandrel_policy_dir}" CACHE PATH "Folder of D-Bus system bus policies")
set(QUANDREL_POLKIT_ACTION_DIR "/usr/share/polkit-1/actions" CACHE PATH "Folder of polkit actions")

set(QUANDREL_POWER_HELPER_NAME "com.brightwerks.Quandrel.power")
set(QUANDREL_POWER_HELPER_PATH "${CMAKE_INSTALL_FULL_LIBEXECDIR}/quandrel-power-helper")

# The full path of an installed file in `dir` (relative to the prefix or absolute).
function(quandrel_installed_path out dir file)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}/${file}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}/${file}" PARENT_SCOPE)
  endif()
endfunction()
quandrel_installed_path(QUANDREL_POWER_HELPER_UNIT_FILE "${QUANDREL_SYSTEMD_UNIT_DIR}"
  "${QUANDREL_POWER_HELPER_NAME}.service")
quandrel_installed_path(QUANDREL_POWER_HELPER_ACTIVATION_FILE "${QUANDREL_DBUS_SERVICE_DIR}"
  "${QUANDREL_POWER_HELPER_NAME}.service")
quandrel_installed_path(QUANDREL_POWER_HELPER_POLICY_FILE "${QUANDREL_DBUS_POLICY_DIR}"
  "${QUANDREL_POWER_HELPER_NAME}.conf")
quandrel_installed_path(QUANDREL_POWER_HELPER_POLKIT_FILE "${QUANDREL_POLKIT_ACTION_DIR}"
  "${QUANDREL_POWER_HELPER_NAME}.policy")
