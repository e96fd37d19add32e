tavix-machine-profile 1
# synthetic
# Demo machine: the integrated service processor, no management card and
# no IPMI controller. Every answer below is made up.

probe skarn true
probe wdnstop true
box-id 2
ipmi-driver 0
