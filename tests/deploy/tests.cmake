# pollvane-server as deployed: its systemd units, the socket systemd passes, and the nginx example
# in front of two replicas. Real processes on loopback. Native tree only.

set(deploy_scripts ${CMAKE_CURRENT_SOURCE_DIR}/deploy)
add_test(NAME deploy_systemd_units
  COMMAND ${Python3_EXECUTABLE} ${deploy_scripts}/unit_test.py ${PROJECT_SOURCE_DIR}/packaging/systemd)
add_test(NAME deploy_socket_activation
  COMMAND ${Python3_EXECUTABLE} ${deploy_scripts}/socket_activation_test.py $<TARGET_FILE:pollvane-server>)
add_test(NAME deploy_nginx_front
  COMMAND ${Python3_EXECUTABLE} ${deploy_scripts}/nginx_front_test.py $<TARGET_FILE:pollvane-server>
    ${PROJECT_SOURCE_DIR}/packaging/nginx/pollvane.conf)
set_tests_properties(deploy_socket_activation deploy_nginx_front PROPERTIES TIMEOUT 240)
